#pragma once

// Include after Qt's headers: Xlib's macros (None, Bool, KeyPress...) break them.
#include <X11/Xlib.h>

#include <memory>

// Connections to an X server, for the program's X11 backends and for the tools and
// tests that drive a server.
namespace fc::services::x11 {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
// A connection of one's own, closed when it goes.
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection of our own to the X server Qt's platform talks to, even when
// Qt was told another one than $DISPLAY. Null when Qt is not on X11 (or was built
// without Xlib) or when the server refuses. Needs a QGuiApplication.
DisplayPtr openQtServer();

}  // namespace fc::services::x11
