// The system's own sounds by their aliases, so that the user's sound scheme
// applies. SND_ASYNC hands the sound to the system and returns at once.
#include "services/sound.h"

// <mmsystem.h> needs the types of <windows.h> before it.
#include <windows.h>

#include <mmsystem.h>

namespace fc::services::detail {
namespace {

class Win32Sound final : public Sound {
public:
    void timeUp() override { play(L"SystemExclamation"); }
    void warning() override { play(L"SystemAsterisk"); }
    const char* name() const override { return "win32"; }

private:
    static void play(const wchar_t* alias) {
        PlaySoundW(alias, nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
    }
};

}  // namespace

std::unique_ptr<Sound> createWin32Sound() { return std::make_unique<Win32Sound>(); }

}  // namespace fc::services::detail
