// The system's alert sounds through NSSound, played from the main queue, where
// AppKit expects them; the caller returns at once.
#include "services/sound.h"

#import <AppKit/NSSound.h>
#include <dispatch/dispatch.h>

namespace fc::services::detail {
namespace {

class MacSound final : public Sound {
public:
    void timeUp() override { play(@"Glass"); }
    void warning() override { play(@"Tink"); }
    const char* name() const override { return "mac"; }

private:
    static void play(NSString* name) {
        dispatch_async(dispatch_get_main_queue(), ^{
          [[NSSound soundNamed:name] play];
        });
    }
};

}  // namespace

std::unique_ptr<Sound> createMacSound() { return std::make_unique<MacSound>(); }

}  // namespace fc::services::detail
