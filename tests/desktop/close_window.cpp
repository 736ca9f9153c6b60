// Asks a window to close as the desktop does:
//   close_window delete WINDOW   WM_DELETE_WINDOW, as a frame's close button or Alt+F4
//   close_window net WINDOW      _NET_CLOSE_WINDOW to the window manager, as a taskbar
#include "services/x11/x11display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "delete") != 0 && std::strcmp(argv[1], "net") != 0)) {
        std::fprintf(stderr, "usage: close_window delete|net WINDOW\n");
        return 2;
    }
    const fc::services::x11::DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "close_window: cannot open the display\n");
        return 1;
    }
    Display* d = display.get();
    const auto window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    long mask = NoEventMask;
    Window target = window;
    if (std::strcmp(argv[1], "delete") == 0) {
        event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
    } else {
        event.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // source: a pager or taskbar
        target = DefaultRootWindow(d);
        mask = SubstructureRedirectMask | SubstructureNotifyMask;
    }
    if (XSendEvent(d, target, False, mask, &event) == 0) return 1;
    XSync(d, False);
    return 0;
}
