#pragma once

#include <QLoggingCategory>

#include <memory>

// The desktop's own event sounds, played at the end of a run and at each warning
// when the user asked for sound. Playing never blocks the caller: a sound is
// handed to the platform (or to a thread of its own) and the call returns.
namespace fc::services {

// "fc.sound": which player was chosen (info); each sound as it is asked for
// (debug, off unless QT_LOGGING_RULES turns it on).
Q_DECLARE_LOGGING_CATEGORY(soundLog)

class Sound {
public:
    virtual ~Sound() = default;
    // Time is up: the desktop's alarm sound. Callable from any thread.
    virtual void timeUp() = 0;
    // A warning phase has begun: a shorter event sound. Callable from any thread.
    virtual void warning() = 0;
    // Which backend this is ("canberra", "win32", "mac", "none"), for the log.
    virtual const char* name() const = 0;
};

// The running platform's player: libcanberra on Linux (loaded only here, so a
// program without sound never loads it), PlaySound on Windows, NSSound on macOS.
// A silent one where none is available.
std::unique_ptr<Sound> createPlatformSound();

// The process-wide one the display calls. Silent, and loading nothing, until
// enableSound() or setSound() installs a player. enableSound() creates the
// platform's and logs which one it chose. UI thread only for these three; the
// players themselves may be called from any thread.
Sound& sound();
void enableSound();
void setSound(std::unique_ptr<Sound> sound);

namespace detail {
// The backends behind createPlatformSound(); each exists only on its own
// platform and gives nullptr when its interface is missing at run time.
std::unique_ptr<Sound> createCanberraSound();
std::unique_ptr<Sound> createWin32Sound();
std::unique_ptr<Sound> createMacSound();
}  // namespace detail

}  // namespace fc::services
