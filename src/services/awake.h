#pragma once

#include <QLoggingCategory>

#include <memory>

// Keeps the screen awake while a countdown is on it: no screen saver, no lock for
// idleness, no display power-off, for as long as a hold lives.
namespace fc::services {

Q_DECLARE_LOGGING_CATEGORY(awakeLog)  // fc.awake: what keeps the screen awake

// Lets the screen sleep again when destroyed. Made and destroyed on the UI thread.
class AwakeHold {
public:
    virtual ~AwakeHold() = default;
};

class ScreenAwake {
public:
    virtual ~ScreenAwake() = default;
    // Keeps the screen awake until the hold is destroyed. nullptr where the
    // platform has no way to, or refuses: the program goes on as before.
    virtual std::unique_ptr<AwakeHold> hold() = 0;
};

// Every interface the running platform has: on X11 the server's screen saver
// (which also covers DPMS) and the desktop session over D-Bus, on Wayland the
// session alone, SetThreadExecutionState on Windows, a power assertion on macOS.
std::unique_ptr<ScreenAwake> createPlatformScreenAwake();

// The process-wide one the display uses; created on first use unless a test
// installed another. UI thread only; setScreenAwake(nullptr) goes back to the
// platform's.
ScreenAwake& screenAwake();
void setScreenAwake(std::unique_ptr<ScreenAwake> awake);

namespace detail {
// The holds behind the platform's; each exists only where it can be built, and
// gives nullptr when its interface is missing at run time.
std::unique_ptr<AwakeHold> holdX11ScreenSaver();
std::unique_ptr<AwakeHold> holdSessionBus();
std::unique_ptr<AwakeHold> holdWin32Display();
std::unique_ptr<AwakeHold> holdMacDisplay();
}  // namespace detail

}  // namespace fc::services
