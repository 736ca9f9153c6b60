#include "services/awake.h"

#include "services/core/untilexit.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace fc::services {

// Off unless asked for (QT_LOGGING_RULES="fc.*.debug=true").
Q_LOGGING_CATEGORY(awakeLog, "fc.awake", QtWarningMsg)

namespace {

// Several holds as one: released in the reverse order they were taken.
class Holds final : public AwakeHold {
public:
    explicit Holds(std::vector<std::unique_ptr<AwakeHold>> holds) : holds_(std::move(holds)) {}
    ~Holds() override {
        while (!holds_.empty()) holds_.pop_back();
    }
    Holds(const Holds&) = delete;
    Holds& operator=(const Holds&) = delete;

private:
    std::vector<std::unique_ptr<AwakeHold>> holds_;
};

class PlatformScreenAwake final : public ScreenAwake {
public:
    std::unique_ptr<AwakeHold> hold() override {
        // Qt's offscreen and minimal platforms draw to no screen at all.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
            qCDebug(awakeLog, "no screen to keep awake on the %s platform", qPrintable(platform));
            return nullptr;
        }
        std::vector<std::unique_ptr<AwakeHold>> holds;
        auto add = [&](std::unique_ptr<AwakeHold> h, const char* what) {
            qCDebug(awakeLog, "%s: %s", what, h ? "held" : "not available");
            if (h) holds.push_back(std::move(h));
        };
#if defined(Q_OS_WIN)
        add(detail::holdWin32Display(), "SetThreadExecutionState");
#elif defined(Q_OS_MACOS)
        add(detail::holdMacDisplay(), "power assertion");
#else
#if defined(FC_HAVE_X11_AWAKE)
        // Under XWayland the X server's saver is not the one that blanks the screen.
        if (platform == QLatin1String("xcb")) {
            add(detail::holdX11ScreenSaver(), "X server's screen saver extension");
        }
#endif
#if defined(FC_HAVE_DBUS_AWAKE)
        // The desktop's own idle watch (its lock, its power-off) is not the X server's.
        add(detail::holdSessionBus(), "session bus");
#endif
#endif
        if (holds.empty()) return nullptr;
        return std::make_unique<Holds>(std::move(holds));
    }
};

UntilExit<ScreenAwake>& instance() {
    static UntilExit<ScreenAwake> awake;
    return awake;
}

}  // namespace

std::unique_ptr<ScreenAwake> createPlatformScreenAwake() {
    return std::make_unique<PlatformScreenAwake>();
}

ScreenAwake& screenAwake() {
    auto& awake = instance();
    if (!awake) awake.reset(createPlatformScreenAwake());
    return *awake;
}

void setScreenAwake(std::unique_ptr<ScreenAwake> awake) { instance().reset(std::move(awake)); }

}  // namespace fc::services
