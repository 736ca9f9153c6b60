#include "services/awake.h"

// Qt before X11: Xlib's macros (None, Bool...) would break Qt's headers.
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

// The X server's screen saver, suspended through the MIT-SCREEN-SAVER extension.
// The suspension also stops the server's DPMS timers, and the server lifts it by
// itself if this client goes away without lifting it, so a program that ends in
// any way leaves nothing behind.
namespace fc::services::detail {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

class X11ScreenSaverHold final : public AwakeHold {
public:
    explicit X11ScreenSaverHold(DisplayPtr display) : display_(std::move(display)) {}
    ~X11ScreenSaverHold() override {
        XScreenSaverSuspend(display_.get(), False);
        XSync(display_.get(), False);
    }
    X11ScreenSaverHold(const X11ScreenSaverHold&) = delete;
    X11ScreenSaverHold& operator=(const X11ScreenSaverHold&) = delete;

private:
    // A connection of its own: it lives exactly as long as the hold, whatever
    // becomes of Qt's.
    DisplayPtr display_;
};

}  // namespace

std::unique_ptr<AwakeHold> holdX11ScreenSaver() {
    if (qGuiApp == nullptr) return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return nullptr;
    // The same server as Qt's, even when Qt was told another one than $DISPLAY.
    DisplayPtr display(XOpenDisplay(DisplayString(x11->display())));
    if (!display) return nullptr;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Suspend came with version 1.1 of the extension.
    if (!XScreenSaverQueryExtension(display.get(), &event, &error) ||
        !XScreenSaverQueryVersion(display.get(), &major, &minor) ||
        (major < 1 || (major == 1 && minor < 1))) {
        return nullptr;
    }
    XScreenSaverSuspend(display.get(), True);
    // In force once we return.
    XSync(display.get(), False);
    return std::make_unique<X11ScreenSaverHold>(std::move(display));
}

}  // namespace fc::services::detail
