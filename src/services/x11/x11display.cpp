// Qt before X11: Xlib's macros would break Qt's headers.
#include <QGuiApplication>

#include "services/x11/x11display.h"

namespace fc::services::x11 {
namespace {

// Returns Qt's X11 native interface only when an application exists and its platform is xcb. The
// null check on qGuiApp comes first, so nativeInterface is never called without an application.
const QNativeInterface::QX11Application* qtX11() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

}  // namespace

xcb_connection_t* qtConnection() {
    const auto* native = qtX11();
    return native != nullptr ? native->connection() : nullptr;
}

Display* qtDisplay() {
    const auto* native = qtX11();
    return native != nullptr ? native->display() : nullptr;
}

DisplayPtr openQtServer() {
    Display* display = qtDisplay();
    if (display == nullptr) return nullptr;
    // Opens a second connection by the name of Qt's display, so it reaches Qt's server even when
    // that is not $DISPLAY. Qt's own Display is only read and is never closed here.
    return DisplayPtr(XOpenDisplay(DisplayString(display)));
}

}  // namespace fc::services::x11
