#include "services/awake.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

// A power assertion that keeps the display from sleeping for idleness (and with
// it the screen saver); the system drops it by itself if the process ends.
namespace fc::services::detail {
namespace {

class MacDisplayHold final : public AwakeHold {
public:
    explicit MacDisplayHold(IOPMAssertionID id) : id_(id) {}
    ~MacDisplayHold() override { IOPMAssertionRelease(id_); }
    MacDisplayHold(const MacDisplayHold&) = delete;
    MacDisplayHold& operator=(const MacDisplayHold&) = delete;

private:
    IOPMAssertionID id_;
};

}  // namespace

std::unique_ptr<AwakeHold> holdMacDisplay() {
    IOPMAssertionID id = kIOPMNullAssertionID;
    const IOReturn result =
        IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleDisplaySleep,
                                    kIOPMAssertionLevelOn, CFSTR("Countdown on the screen"), &id);
    if (result != kIOReturnSuccess) return nullptr;
    return std::make_unique<MacDisplayHold>(id);
}

}  // namespace fc::services::detail
