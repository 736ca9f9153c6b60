#include "display/display.h"

#include "display/actions.h"
#include "display/countdown.h"
#include "display/display_design.h"
#include "display/layout.h"
#include "display/timetext.h"
#include "services/awake.h"
#include "services/keystate.h"
#include "services/screen.h"
#include "services/text.h"
#include "services/threads.h"
#include "settings/settingswindow.h"
#include "shell/state.h"
#include "ui/layer.h"

#include <QFont>
#include <QObject>
#include <QWidget>

#include <memory>
#include <mutex>
#include <optional>

namespace fc::display {
namespace {

using shell::CountdownSettings;
using shell::kDisplayWindow;
using shell::kSettingsWindow;
using ui::Layer;
using ui::Prop;

ui::ComponentDesign timer(const ui::Ref& ref, int period, ui::Handler handler) {
    return {.name = ref.component,
            .place = QRect(),
            .settings = ui::TimerSettings{period},
            .handler = std::move(handler),
            .visible = false,
            .tabStop = false};
}

ui::ComponentDesign label(const ui::Ref& ref, QRect place, const char16_t* caption,
                          const char16_t* face, bool followed = false) {
    ui::LabelSettings s;
    s.caption = QString::fromUtf16(caption);
    if (face != nullptr) s.font.face = QString::fromUtf16(face);
    s.font.weight = 400;
    s.hAlign = ui::Align::Center;
    s.vAlign = ui::Align::Center;
    s.textColor = 0x000000;
    s.backColor = ui::kDefaultColor;
    s.followed = followed;
    return {.name = ref.component, .place = place, .settings = s, .tabStop = false};
}

// What the display holds from its creation to its destruction: the keyboard
// watched and the screen kept awake. Owned by the display's window, so it goes
// with it whichever way it goes (ESC, the window manager, the program's end).
class WhileOpen final : public QObject {
public:
    explicit WhileOpen(QObject* window) : QObject(window) {}

private:
    services::KeyWatch keys_;
    std::unique_ptr<services::AwakeHold> awake_ = services::screenAwake().hold();
};

}  // namespace

void InstallFontSubstitutes() {
    // Where the named face is missing, a sans with both digits and CJK glyphs.
    QFont::insertSubstitutions(
        QString::fromUtf16(kTimeFace),
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
         QStringLiteral("Source Han Sans SC"), QStringLiteral("Microsoft YaHei"),
         QStringLiteral("SimHei"), QStringLiteral("PingFang SC"), QStringLiteral("Heiti SC"),
         QStringLiteral("DejaVu Sans")});
}

ui::WindowDesign DisplayWindowDesign() {
    ui::WindowDesign w;
    w.title = QString();
    w.border = ui::Border::None;
    w.systemMenu = false;
    w.minimizeButton = true;
    w.maximizeButton = false;
    w.outerSize = QSize(1002, 660);
    w.background = ui::kDefaultColor;
    w.escCloses = false;  // ESC acts through the key poll
    w.enterMovesFocus = false;
    w.accessibleName = QStringLiteral("全屏倒计时");  // the window has no title to say
    w.onCreated = &OnDisplayCreated;
    w.onDestroyed = &OnDisplayDestroyed;
    // Stacking order, top first.
    w.components = {
        timer(kFlashTimer, 0, &OnFlashTick),
        timer(kKeyPollTimer, 200, &OnKeyPollTick),
        // A screen reader follows the time: it reads the start time as the window
        // opens, then what the run tells it, and "时间到".
        label(kPanel, QRect(2, 110, 998, 543), u"时间到", kTimeFace, true),
        timer(kScrollTimer, 0, &OnScrollTick),
        label(kBand, QRect(2, 4, 1000, 100), u"活动名称", nullptr),
    };
    return w;
}

void RegisterDisplayWindow() {
    InstallFontSubstitutes();
    Layer::instance().setDesign(kDisplayWindow, DisplayWindowDesign());
}

namespace {

// When the current run started and from which values: what the time left is
// counted from. Written by the worker as it starts, read on the UI thread.
struct RunSchedule {
    std::mutex mutex;
    // Empty from the end of a run until the next one's worker has started.
    std::optional<services::Clock::TimePoint> start;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
};
RunSchedule& runSchedule() {
    static RunSchedule schedule;
    return schedule;
}

void ForgetRunStart() {
    RunSchedule& schedule = runSchedule();
    const std::lock_guard lock(schedule.mutex);
    schedule.start.reset();
}

}  // namespace

void OnDisplayCreated() {
    Layer& layer = Layer::instance();
    if (QWidget* window = layer.widget(kWindow)) new WhileOpen(window);  // owned by the window
    // F2 renames files, F3 searches: presses made in other programs before the
    // display opened must not start, reset or close it at its first poll.
    services::forgetEarlierPresses(services::keyState());
    layer.writeNumber(kWindow, Prop::Width, services::screenWidth());
    layer.writeNumber(kWindow, Prop::Height, services::screenHeight());
    layer.writeNumber(kWindow, Prop::Left, 0);
    layer.writeNumber(kWindow, Prop::Top, 0);
    layer.load(kSettingsWindow, false);
    const settings::Entries entries = settings::ReadEntries();
    CountdownSettings.textColor = entries.textColor;
    CountdownSettings.backColor = entries.backColor;
    // Each new copy replaces, and so releases, the one before.
    CountdownSettings.titleText = entries.title;
    CountdownSettings.titleSizeText = entries.titleSize;
    CountdownSettings.titleModeText = entries.titleMode;
    CountdownSettings.startMinutes = services::textToInt(entries.startMinutes);
    CountdownSettings.startSeconds = services::textToInt(entries.startSeconds);
    CountdownSettings.flashSeconds = services::textToInt(entries.flashSeconds);
    layer.writeNumber(kWindow, Prop::BackColor, CountdownSettings.backColor);
    LayoutTitleBand();
    LayoutTimePanel();
    statusNotifier().notify();
}

void LayoutTitleBand() {
    Layer& layer = Layer::instance();
    layer.writeNumber(kBand, Prop::Width, services::screenWidth());
    layer.writeNumber(kBand, Prop::Height, BandHeight(services::screenHeight()));
    layer.writeText(kBand, Prop::Caption, CountdownSettings.titleText);
    layer.writeNumber(kBand, Prop::FontSize, services::textToInt(CountdownSettings.titleSizeText));
    layer.writeNumber(kBand, Prop::TextColor, CountdownSettings.textColor);
    layer.writeNumber(kBand, Prop::BackColor, CountdownSettings.backColor);
    if (!services::sameText(CountdownSettings.titleModeText, u"活动标题滚动播放")) return;

    // Scrolling: a band as wide as the caption's bytes times the size read back,
    // starting just beyond the right edge of the screen.
    const int bytes = services::byteLength(layer.readText(kBand, Prop::Caption));
    const auto points = static_cast<int>(layer.readNumber(kBand, Prop::FontSize));
    layer.writeNumber(kBand, Prop::Width, ScrollBandWidth(bytes, points));
    layer.writeNumber(kBand, Prop::Left, services::screenWidth());
    layer.writeNumber(kScrollTimer, Prop::Period, 10);
    layer.writeNumber(kBand, Prop::HAlign, static_cast<int>(ui::Align::Near));
}

void LayoutTimePanel() {
    Layer& layer = Layer::instance();
    const PanelLayout panel = TimePanelLayout(services::screenWidth(), services::screenHeight());
    layer.writeNumber(kPanel, Prop::Width, panel.width);
    layer.writeNumber(kPanel, Prop::Top, panel.top);
    layer.writeNumber(kPanel, Prop::Height, panel.height);
    layer.writeNumber(kPanel, Prop::FontSize, panel.fontPoints);
    layer.writeNumber(kPanel, Prop::BackColor, CountdownSettings.backColor);
    layer.writeNumber(kPanel, Prop::TextColor, CountdownSettings.textColor);
    ShowStartTime();
}

void ShowStartTime() {
    services::endThread(shell::countdownThread);
    Layer::instance().writeText(
        kPanel, Prop::Caption,
        TimeText(CountdownSettings.startMinutes, CountdownSettings.startSeconds));
    ForgetRunStart();
    statusNotifier().notify();
}

namespace {

// The run's output on the worker thread: writes go through the layer, which hands
// them to the UI thread in order without ever waiting for it.
class DisplaySink final : public CountdownSink {
public:
    void setFlashPeriod(int ms) override {
        Layer::instance().writeNumber(kFlashTimer, Prop::Period, ms);
    }
    void showTime(const QString& text, bool spoken) override {
        Layer::instance().writeText(kPanel, spoken ? Prop::Caption : Prop::QuietCaption, text);
        // Told once the value is on the panel.
        Layer::instance().runOnUiThread([] { statusNotifier().notify(); });
    }
    bool waitUntil(services::Clock::TimePoint deadline) override {
        return services::waitUntil(deadline);
    }
    void finish() override {
        // One step on the UI thread, so no key poll can fall between clearing the flag
        // and "时间到": a new run's first value is never overwritten by the old end.
        Layer::instance().runOnUiThread([] {
            Layer::instance().writeNumber(kFlashTimer, Prop::Period, 0);
            shell::isRunning = 0;
            Layer::instance().writeText(kPanel, Prop::Caption, QStringLiteral("时间到"));
            ForgetRunStart();
            statusNotifier().notify();
        });
    }
};

}  // namespace

void CountdownThreadEntry() { RunCountdown(); }

void RunCountdown() {
    DisplaySink sink;
    const std::int32_t minutes = CountdownSettings.startMinutes;
    const std::int32_t seconds = CountdownSettings.startSeconds;
    const services::Clock::TimePoint start = services::clock().now();
    {
        RunSchedule& schedule = runSchedule();
        const std::lock_guard lock(schedule.mutex);
        schedule.start = start;
        schedule.minutes = minutes;
        schedule.seconds = seconds;
    }
    RunCountdownSequence(minutes, seconds, CountdownSettings.flashSeconds, start, sink);
}

void OnKeyPollTick() {
    services::KeyState& keys = services::keyState();
    if (keys.query(services::vk::F2) != 0) StartCountdown();
    if (keys.query(services::vk::F3) != 0) ResetCountdown();
    if (keys.query(services::vk::Escape) != 0) CloseDisplay();
}

void OnDisplayDestroyed() {
    services::endThread(shell::countdownThread);
    shell::isRunning = 0;
    ForgetRunStart();
    statusNotifier().notify();
}

DisplayStatus CurrentStatus() {
    Layer& layer = Layer::instance();
    DisplayStatus status;
    status.open = layer.isOpen(kDisplayWindow);
    if (status.open) {
        status.startMinutes = CountdownSettings.startMinutes;
        status.startSeconds = CountdownSettings.startSeconds;
        status.title = CountdownSettings.titleText;
        status.shown = layer.readText(kPanel, Prop::Caption);
    } else if (layer.isOpen(kSettingsWindow)) {
        // Closed: what the display would show if opened now.
        const settings::Entries entries = settings::ReadEntries();
        status.startMinutes = services::textToInt(entries.startMinutes);
        status.startSeconds = services::textToInt(entries.startSeconds);
        status.title = entries.title;
        status.shown = TimeText(status.startMinutes, status.startSeconds);
    }
    status.remainingMs = RemainingMs(status.startMinutes, status.startSeconds, {});
    if (status.open && shell::isRunning != 0) {
        status.state = DisplayStatus::State::Running;
        RunSchedule& schedule = runSchedule();
        const std::lock_guard lock(schedule.mutex);
        if (schedule.start) {
            status.remainingMs = RemainingMs(schedule.minutes, schedule.seconds,
                                             services::clock().now() - *schedule.start);
        }
    } else if (status.open && status.shown == QStringLiteral("时间到")) {
        status.state = DisplayStatus::State::Ended;
        status.remainingMs = 0;
    }
    return status;
}

void OnScrollTick() {
    Layer& layer = Layer::instance();
    const std::int64_t left = layer.readNumber(kBand, Prop::Left);
    layer.writeNumber(kBand, Prop::Left, left - 1);
    const std::int64_t width = layer.readNumber(kBand, Prop::Width);
    if (ScrolledOut(layer.readNumber(kBand, Prop::Left), width)) {
        layer.writeNumber(kBand, Prop::Left, services::screenWidth());
    }
}

void OnFlashTick() {
    constexpr ui::Color kYellow = 0x00FFFF;
    Layer& layer = Layer::instance();
    const auto current = static_cast<ui::Color>(layer.readNumber(kPanel, Prop::TextColor));
    layer.writeNumber(
        kPanel, Prop::TextColor,
        current == CountdownSettings.textColor ? kYellow : CountdownSettings.textColor);
}

}  // namespace fc::display
