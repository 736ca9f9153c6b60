/*
 * Resolves the XInput2 and screen saver extension functions at run time from their shared
 * libraries. Each function table is filled once, in a function-local static, and handed out by
 * pointer. A missing library or symbol gives null rather than a partly filled table.
 */
#include "services/x11/x11extensions.h"

#include <dlfcn.h>

#include <optional>

namespace fc::services::x11 {
namespace {

// Never unloaded: Xlib keeps hooks into an extension's library for every
// connection the extension has served.
void* openLibrary(const char* soname) { return dlopen(soname, RTLD_LAZY | RTLD_LOCAL); }

// Casts dlsym's result to the pointer's own type and reports whether the symbol was found. A
// missing symbol leaves the pointer null.
template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace

#ifdef FC_HAVE_X11_KEYSTATE
const XInput2* xinput2() {
    // C++ initialises this function-local static once, even when threads race. A failed load is
    // kept as nullopt and is never retried.
    static const std::optional<XInput2> loaded = []() -> std::optional<XInput2> {
        void* library = openLibrary("libXi.so.6");
        XInput2 f{};
        if (library == nullptr || !find(library, "XIQueryVersion", f.queryVersion) ||
            !find(library, "XISelectEvents", f.selectEvents)) {
            return std::nullopt;
        }
        return f;
    }();
    return loaded ? &*loaded : nullptr;
}
#endif

#ifdef FC_HAVE_X11_AWAKE
const ScreenSaver* screenSaver() {
    static const std::optional<ScreenSaver> loaded = []() -> std::optional<ScreenSaver> {
        void* library = openLibrary("libXss.so.1");
        ScreenSaver f{};
        if (library == nullptr || !find(library, "XScreenSaverQueryExtension", f.queryExtension) ||
            !find(library, "XScreenSaverQueryVersion", f.queryVersion) ||
            !find(library, "XScreenSaverSuspend", f.suspend)) {
            return std::nullopt;
        }
        return f;
    }();
    return loaded ? &*loaded : nullptr;
}
#endif

}  // namespace fc::services::x11
