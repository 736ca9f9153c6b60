#include "services/awake.h"

// Qt before X11: Xlib's macros (None, Bool...) would break Qt's headers.
#include <QGuiApplication>

#include "services/x11/x11display.h"
#include "services/x11/x11extensions.h"

// The X server's screen saver, suspended through the MIT-SCREEN-SAVER extension.
// The suspension also stops the server's DPMS timers, and the server lifts it by
// itself if this client goes away without lifting it, so a program that ends in
// any way leaves nothing behind.
namespace fc::services::detail {
namespace {

using x11::DisplayPtr;

class X11ScreenSaverHold final : public AwakeHold {
public:
    X11ScreenSaverHold(DisplayPtr display, const x11::ScreenSaver& saver)
        : display_(std::move(display)), saver_(saver) {}
    ~X11ScreenSaverHold() override {
        saver_.suspend(display_.get(), False);
        XSync(display_.get(), False);
    }
    X11ScreenSaverHold(const X11ScreenSaverHold&) = delete;
    X11ScreenSaverHold& operator=(const X11ScreenSaverHold&) = delete;

private:
    // A connection of its own: it lives exactly as long as the hold, whatever
    // becomes of Qt's.
    DisplayPtr display_;
    const x11::ScreenSaver& saver_;
};

}  // namespace

std::unique_ptr<AwakeHold> holdX11ScreenSaver() {
    const x11::ScreenSaver* saver = x11::screenSaver();
    if (saver == nullptr) return nullptr;
    DisplayPtr display = x11::openQtServer();
    if (!display) return nullptr;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Suspend came with version 1.1 of the extension.
    if (!saver->queryExtension(display.get(), &event, &error) ||
        !saver->queryVersion(display.get(), &major, &minor) ||
        (major < 1 || (major == 1 && minor < 1))) {
        return nullptr;
    }
    saver->suspend(display.get(), True);
    // In force once we return.
    XSync(display.get(), False);
    return std::make_unique<X11ScreenSaverHold>(std::move(display), *saver);
}

}  // namespace fc::services::detail
