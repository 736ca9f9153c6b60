#include "services/keystate.h"

#include "services/core/untilexit.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <utility>

namespace fc::services {

// Off unless asked for (QT_LOGGING_RULES="fc.*.debug=true").
Q_LOGGING_CATEGORY(keysLog, "fc.keys", QtWarningMsg)
Q_LOGGING_CATEGORY(portalLog, "fc.portal", QtWarningMsg)

namespace {

UntilExit<KeyState>& instance() {
    // The program drops it before its QApplication goes; a test may keep it until
    // static destruction, after the QApplication: the backends' destructors must
    // not need it.
    static UntilExit<KeyState> state;
    return state;
}

int watchers = 0;  // live KeyWatch objects

}  // namespace

namespace {

std::unique_ptr<KeyState> choosePlatformKeyState() {
#if defined(Q_OS_WIN)
    return detail::createWin32KeyState();
#elif defined(Q_OS_MACOS)
    return detail::createMacKeyState();
#else
#if defined(FC_HAVE_X11_KEYSTATE)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto state = detail::createX11KeyState()) {
            return state;
        }
        qCDebug(keysLog, "X11: no XInput2 key events from the X server");
    }
#endif
#if defined(FC_HAVE_PORTAL_KEYSTATE)
    // Wayland gives no client a global view of the keyboard: the desktop may
    // lend the three keys through its portal.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        qCDebug(keysLog,
                "Wayland: the program's own key events until the desktop's portal "
                "binds the shortcuts (see fc.portal)");
        return detail::createPortalKeyState();
    }
#endif
    // Offscreen has no keyboard but the program's own events.
    qCDebug(keysLog, "no global key backend for the %s platform",
            qPrintable(QGuiApplication::platformName()));
    return createEventKeyState();
#endif
}

}  // namespace

std::unique_ptr<KeyState> createPlatformKeyState() {
    std::unique_ptr<KeyState> state = choosePlatformKeyState();
    qCDebug(keysLog, "key backend: %s", state->name());
    return state;
}

KeyState& keyState() {
    auto& state = instance();
    if (!state) {
        state.reset(createPlatformKeyState());
        if (watchers > 0) state->setWatching(true);
    }
    return *state;
}

void setKeyState(std::unique_ptr<KeyState> state) {
    if (state && watchers > 0) state->setWatching(true);
    instance().reset(std::move(state));
}

KeyWatch::KeyWatch() {
    if (watchers++ == 0) keyState().setWatching(true);
}

KeyWatch::~KeyWatch() {
    // No key state left (dropped at exit or by a test): nothing to stop.
    if (--watchers == 0 && instance()) instance()->setWatching(false);
}

void forgetEarlierPresses(KeyState& state) {
    // A query reports and clears the memory of presses, in every backend.
    for (int vk : {vk::F2, vk::F3, vk::F4, vk::Escape}) state.query(vk);
}

}  // namespace fc::services
