#pragma once

// Include after Qt's headers: Xlib's macros (None, Bool, KeyPress...) break them.
#include <X11/Xlib.h>
#ifdef FC_HAVE_X11_KEYSTATE
#include <X11/extensions/XInput2.h>
#endif
#ifdef FC_HAVE_X11_AWAKE
#include <X11/extensions/scrnsaver.h>
#endif

// The X extensions only the display uses, XInput2 (raw key presses) and the
// screen saver extension (keeping the screen awake), loaded from their libraries
// the first time the display asks for them: linked into the program, they cost
// every start-up their loading before the settings window could show.
namespace fc::services::x11 {

// Each is null when its library or one of its functions cannot be found: the
// program then does without, as with a server that lacks the extension. Loaded
// once, from any thread.

#ifdef FC_HAVE_X11_KEYSTATE
struct XInput2 {
    decltype(&::XIQueryVersion) queryVersion;
    decltype(&::XISelectEvents) selectEvents;
};
const XInput2* xinput2();
#endif

#ifdef FC_HAVE_X11_AWAKE
struct ScreenSaver {
    decltype(&::XScreenSaverQueryExtension) queryExtension;
    decltype(&::XScreenSaverQueryVersion) queryVersion;
    decltype(&::XScreenSaverSuspend) suspend;
};
const ScreenSaver* screenSaver();
#endif

}  // namespace fc::services::x11
