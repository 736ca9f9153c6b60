#pragma once

// Include after Qt's headers: Xlib's macros (None, Bool, KeyPress...) break them.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

struct xcb_connection_t;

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

// Qt's own connection to its X server, asked afresh each time (a process-wide
// backend may outlive the application). Null without a QGuiApplication or on any
// platform but xcb: the offscreen one answers for X11 too when it reaches a
// display for OpenGL, but its windows are not on that server.
xcb_connection_t* qtConnection();
Display* qtDisplay();

// An xcb reply (or error), freed when it goes.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace fc::services::x11
