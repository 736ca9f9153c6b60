// Qt before X11: Xlib's macros would break Qt's headers.
#include <QGuiApplication>

#include "services/x11display.h"

namespace fc::services::x11 {

DisplayPtr openQtServer() {
    if (qGuiApp == nullptr) return nullptr;
    const auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (native == nullptr || native->display() == nullptr) return nullptr;
    return DisplayPtr(XOpenDisplay(DisplayString(native->display())));
}

}  // namespace fc::services::x11
