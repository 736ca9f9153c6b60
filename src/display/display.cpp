#include "display/display.h"

#include "display/actions.h"
#include "display/display_design.h"
#include "display/rules/countdown.h"
#include "display/rules/layout.h"
#include "display/rules/status.h"
#include "display/rules/timetext.h"
#include "services/awake.h"
#include "services/core/text.h"
#include "services/core/threads.h"
#include "services/keystate.h"
#include "services/screen.h"
#include "services/sound.h"
#include "settings/settingswindow.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/label.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace fc::display {
namespace {

using services::Clock;
using state::CountdownSettings;
using state::kDisplayWindow;
using state::kSettingsWindow;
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

// The copies of the display on the other chosen screens, while it is open. They
// follow the display's writes (see Layer::setFollowers) and have neither keys nor
// a voice of their own.
std::vector<QString>& copies() {
    static std::vector<QString> names;
    return names;
}

// The same component in another display window.
ui::Ref in(const QString& window, const ui::Ref& ref) { return {window, ref.component}; }

// The area display number `index` covers (0 the display itself, then its copies),
// asked afresh; the primary screen when that screen has gone.
QRect displayArea(std::size_t index) {
    const std::vector<QRect> rects = services::displayRects();
    if (index < rects.size()) return rects[index];
    return {0, 0, services::screenWidth(), services::screenHeight()};
}

void layoutTitleBand(const QString& window, const QRect& area);
void layoutTimePanel(const QString& window, const QRect& area);
void scrollBand(const QString& window, std::size_t index);

ui::WindowDesign copyDesign(const QString& name, std::size_t index, const QRect& area) {
    ui::WindowDesign w = DisplayWindowDesign();
    w.takesFocus = false;
    // Placed before it is first shown, as the display is, so that it is mapped in
    // the full-screen state, on its monitor.
    w.onCreated = [name, area] {
        Layer& layer = Layer::instance();
        layer.writeNumber(in(name, kWindow), Prop::Width, area.width());
        layer.writeNumber(in(name, kWindow), Prop::Height, area.height());
        layer.writeNumber(in(name, kWindow), Prop::Left, area.left());
        layer.writeNumber(in(name, kWindow), Prop::Top, area.top());
    };
    // Closing any display closes them all.
    w.onDestroyed = [] { Layer::instance().destroy(kDisplayWindow); };
    std::vector<ui::ComponentDesign> kept;
    for (ui::ComponentDesign& c : w.components) {
        // One key poll and one flash, the display's: the copies follow its writes.
        if (c.name == kKeyPollTimer.component || c.name == kFlashTimer.component) continue;
        if (c.name == kScrollTimer.component)
            c.handler = [name, index] { scrollBand(name, index); };
        if (auto* s = std::get_if<ui::LabelSettings>(&c.settings)) s->followed = false;
        kept.push_back(std::move(c));
    }
    w.components = std::move(kept);
    return w;
}

void openCopies(const std::vector<QRect>& areas) {
    Layer& layer = Layer::instance();
    std::vector<QString>& names = copies();
    names.clear();
    for (std::size_t i = 1; i < areas.size(); ++i) {
        const QString name = kDisplayWindow + QString::number(i + 1);
        layer.setDesign(name, copyDesign(name, i, areas[i]));
        if (layer.load(name, false)) names.push_back(name);
    }
    layer.setFollowers(kDisplayWindow, names);
}

constexpr ui::Color kYellow = 0x00FFFF;

// The current run, as the UI thread knows it (its worker has a copy).
RunPlan currentRun;
// Set while the run is paused: when it was.
std::optional<Clock::TimePoint> pausedAt;
// The time of day the display counts to, with --until; set as the display opens.
std::optional<Clock::WallTime> untilEnd;
// The digits' colour at rest: the text colour, or the warning colour in force. The
// flash alternates it with yellow, and a pause or reset ends the flash in it.
ui::Color digitColor = 0;
// Length of the overtime text the panel's font was last fitted to; 0 while the
// panel has its own size.
qsizetype overtimeFitted = 0;

void applyDigitColor(std::optional<ui::Color> warning) {
    digitColor = warning.value_or(CountdownSettings.textColor);
    Layer::instance().writeNumber(kPanel, Prop::TextColor, digitColor);
}

RunPlan newRun() {
    RunPlan plan;
    plan.startMinutes = CountdownSettings.startMinutes;
    plan.startSeconds = CountdownSettings.startSeconds;
    plan.start = services::clock().now();
    plan.until = untilEnd;
    plan.overtime = state::StageOptions.overtime;
    plan.warnings = state::StageOptions.warnings;
    return plan;
}

// "时间到" and the time over on one line, the panel's font shrunk to fit its width.
void showOvertimeText(const QString& over) {
    Layer& layer = Layer::instance();
    const QString text = QStringLiteral("时间到 ") + over;
    if (text.size() != overtimeFitted) {
        const PanelLayout panel = TimePanelLayout(displayArea(0).width(), displayArea(0).height());
        int points = static_cast<int>(panel.fontPoints);
        if (QWidget* widget = layer.widget(kPanel)) {
            QFont font = widget->font();
            font.setPixelSize(std::max(ui::pointsToPixels(panel.fontPoints, ui::screenDpiY()), 1));
            const int width = QFontMetrics(font).horizontalAdvance(text);
            const int room = panel.width * 94 / 100;
            if (width > room) {
                points =
                    static_cast<int>(static_cast<std::int64_t>(panel.fontPoints) * room / width);
            }
        }
        layer.writeNumber(kPanel, Prop::FontSize, points);
        overtimeFitted = text.size();
    }
    layer.writeText(kPanel, Prop::QuietCaption, text);
}

// The panel back at its own size, after overtime.
void endOvertimeText() {
    if (overtimeFitted == 0) return;
    overtimeFitted = 0;
    const PanelLayout panel = TimePanelLayout(displayArea(0).width(), displayArea(0).height());
    Layer::instance().writeNumber(kPanel, Prop::FontSize, panel.fontPoints);
}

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

void OnDisplayCreated() {
    Layer& layer = Layer::instance();
    if (QWidget* window = layer.widget(kWindow)) new WhileOpen(window);  // owned by the window
    // F2 renames files, F3 searches: presses made in other programs before the
    // display opened must not start, reset or close it at its first poll.
    services::forgetEarlierPresses(services::keyState());
    const std::vector<QRect> areas = services::displayRects();
    const QRect area = areas.empty() ? QRect() : areas.front();
    layer.writeNumber(kWindow, Prop::Width, area.width());
    layer.writeNumber(kWindow, Prop::Height, area.height());
    layer.writeNumber(kWindow, Prop::Left, area.left());
    layer.writeNumber(kWindow, Prop::Top, area.top());
    layer.load(kSettingsWindow, false);
    // Opened before the display shows, so that the display is the window that
    // ends up active, and before it is filled, so that they follow from the start.
    openCopies(areas);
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
    digitColor = CountdownSettings.textColor;
    pausedAt.reset();
    overtimeFitted = 0;
    untilEnd.reset();
    if (state::StageOptions.untilMinuteOfDay) {
        // The time of day is fixed now, as the display opens; what remains is
        // measured against the system clock from here on.
        using std::chrono::milliseconds;
        const Clock::WallTime wall = services::clock().wallNow();
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<milliseconds>(wall.time_since_epoch()).count());
        const QDateTime target = UntilTarget(*state::StageOptions.untilMinuteOfDay, now);
        untilEnd = Clock::WallTime(milliseconds(target.toMSecsSinceEpoch()));
    }
    layer.writeNumber(kWindow, Prop::BackColor, CountdownSettings.backColor);
    LayoutTitleBand();
    LayoutTimePanel();
    statusNotifier().notify();
}

void LayoutTitleBand() {
    layoutTitleBand(kDisplayWindow, displayArea(0));
    for (std::size_t i = 0; i < copies().size(); ++i) {
        layoutTitleBand(copies()[i], displayArea(i + 1));
    }
}

void LayoutTimePanel() {
    // The copies first: the display's start time then reaches them as it is shown.
    for (std::size_t i = 0; i < copies().size(); ++i) {
        layoutTimePanel(copies()[i], displayArea(i + 1));
    }
    layoutTimePanel(kDisplayWindow, displayArea(0));
    ShowStartTime();
}

namespace {

void layoutTitleBand(const QString& window, const QRect& area) {
    Layer& layer = Layer::instance();
    const ui::Ref band = in(window, kBand);
    layer.writeNumber(band, Prop::Width, area.width());
    layer.writeNumber(band, Prop::Height, BandHeight(area.height()));
    layer.writeText(band, Prop::Caption, CountdownSettings.titleText);
    layer.writeNumber(band, Prop::FontSize, services::textToInt(CountdownSettings.titleSizeText));
    layer.writeNumber(band, Prop::TextColor, CountdownSettings.textColor);
    layer.writeNumber(band, Prop::BackColor, CountdownSettings.backColor);
    if (!services::sameText(CountdownSettings.titleModeText, state::kScrollingTitleMode)) return;

    // Scrolling: a band as wide as the caption's bytes times the size read back,
    // starting just beyond the right edge of the screen.
    const int bytes = services::byteLength(layer.readText(band, Prop::Caption));
    const auto points = static_cast<int>(layer.readNumber(band, Prop::FontSize));
    layer.writeNumber(band, Prop::Width, ScrollBandWidth(bytes, points));
    layer.writeNumber(band, Prop::Left, area.width());
    layer.writeNumber(in(window, kScrollTimer), Prop::Period, 10);
    layer.writeNumber(band, Prop::HAlign, static_cast<int>(ui::Align::Near));
}

void layoutTimePanel(const QString& window, const QRect& area) {
    Layer& layer = Layer::instance();
    const ui::Ref panelRef = in(window, kPanel);
    const PanelLayout panel = TimePanelLayout(area.width(), area.height());
    layer.writeNumber(panelRef, Prop::Width, panel.width);
    layer.writeNumber(panelRef, Prop::Top, panel.top);
    layer.writeNumber(panelRef, Prop::Height, panel.height);
    layer.writeNumber(panelRef, Prop::FontSize, panel.fontPoints);
    layer.writeNumber(panelRef, Prop::BackColor, CountdownSettings.backColor);
    layer.writeNumber(panelRef, Prop::TextColor, CountdownSettings.textColor);
}

void scrollBand(const QString& window, std::size_t index) {
    Layer& layer = Layer::instance();
    const ui::Ref band = in(window, kBand);
    const std::int64_t left = layer.readNumber(band, Prop::Left);
    layer.writeNumber(band, Prop::Left, left - 1);
    const std::int64_t width = layer.readNumber(band, Prop::Width);
    if (ScrolledOut(layer.readNumber(band, Prop::Left), width)) {
        layer.writeNumber(band, Prop::Left, displayArea(index).width());
    }
}

}  // namespace

void ShowStartTime() {
    ui::Layer::instance().endThread(state::countdownThread);
    pausedAt.reset();
    // Told once this has finished, from the event loop.
    statusNotifier().notify();
    endOvertimeText();
    Layer& layer = Layer::instance();
    const std::vector<Warning>& warnings = state::StageOptions.warnings;
    if (!untilEnd) {
        const std::int32_t minutes = CountdownSettings.startMinutes;
        const std::int32_t seconds = CountdownSettings.startSeconds;
        const auto warning = WarningAt(warnings, std::int64_t{minutes} * 60 + seconds);
        applyDigitColor(warning ? std::optional(warning->color) : std::nullopt);
        layer.writeText(kPanel, Prop::Caption, TimeText(minutes, seconds));
        return;
    }
    // Counting to a time of day: what remains of it now.
    const RunPlan plan = newRun();
    const RunPoint point = RunAt(plan, plan.start, services::clock().wallNow());
    const auto warning = WarningAt(warnings, point.minutes * 60 + point.seconds);
    applyDigitColor(warning ? std::optional(warning->color) : std::nullopt);
    if (!point.ended) {
        layer.writeText(kPanel, Prop::Caption, PointText(point));
    } else if (plan.overtime) {
        showOvertimeText(PointText(point));
        layer.writeText(kPanel, Prop::Announcement, QStringLiteral("时间到"));
    } else {
        layer.writeText(kPanel, Prop::Caption, QStringLiteral("时间到"));
    }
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
        Layer::instance().runOnUiThread([overtime = overtime_] {
            Layer& layer = Layer::instance();
            layer.writeNumber(kFlashTimer, Prop::Period, 0);
            state::isRunning = 0;
            if (overtime) {
                showOvertimeText(OvertimeText(0));
                layer.writeText(kPanel, Prop::Announcement, QStringLiteral("时间到"));
            } else {
                layer.writeText(kPanel, Prop::Caption, QStringLiteral("时间到"));
            }
            services::sound().timeUp();
            statusNotifier().notify();
        });
    }
    void setDigitColor(std::optional<ui::Color> warning) override {
        Layer::instance().runOnUiThread([warning] { applyDigitColor(warning); });
    }
    void warningReached(const QString& told) override {
        Layer::instance().writeText(kPanel, Prop::Announcement, told);
        PlayWarningSound();
    }
    void showOvertime(const QString& text, bool spoken) override {
        Layer::instance().runOnUiThread([text, spoken] {
            showOvertimeText(text);
            if (spoken) Layer::instance().writeText(kPanel, Prop::Announcement, text);
            statusNotifier().notify();
        });
    }

    explicit DisplaySink(bool overtime) : overtime_(overtime) {}

private:
    bool overtime_;
};

// Starts the worker of `plan`; only a worker that exists is running, so a failed
// start must not lock F2 out.
void startRun(const RunPlan& plan) {
    currentRun = plan;
    state::countdownThread = services::startThread([plan] { RunCountdown(plan); });
    state::isRunning = state::countdownThread != 0 ? 1 : 0;
    statusNotifier().notify();
}

void pauseRun() {
    const Clock::TimePoint now = services::clock().now();
    const RunPoint point = RunAt(currentRun, now, services::clock().wallNow());
    // At or past the end there is nothing left to hold: the end is on its way.
    if (point.ended) return;
    ui::Layer::instance().endThread(state::countdownThread);
    // It ended by itself meanwhile, and its end has landed.
    if (state::isRunning == 0) return;
    pausedAt = now;
    Layer& layer = Layer::instance();
    // The time stays where it stood, a running flash stops in the digits' colour.
    layer.writeNumber(kFlashTimer, Prop::Period, 0);
    layer.writeNumber(kPanel, Prop::TextColor, digitColor);
    const QString text = PointText(point);
    layer.writeText(kPanel, Prop::QuietCaption, text);
    layer.writeText(kPanel, Prop::Announcement, QStringLiteral("已暂停 ") + text);
    statusNotifier().notify();
}

void resumeRun() {
    const Clock::Duration paused = services::clock().now() - *pausedAt;
    pausedAt.reset();
    Layer::instance().writeText(kPanel, Prop::Announcement, QStringLiteral("继续"));
    startRun(Resumed(currentRun, paused));
}

}  // namespace

void PlayWarningSound() {
    // Silent unless --sound; never waits for the sound (called from the run's worker).
    services::sound().warning();
}

void RunCountdown(const RunPlan& plan) {
    DisplaySink sink(plan.overtime);
    RunCountdownSequence(plan, CountdownSettings.flashSeconds, services::clock(), sink);
}

bool RunPaused() { return pausedAt.has_value(); }

bool StartRun() {
    endOvertimeText();  // the last run's time over, if it counted on
    startRun(newRun());
    return state::isRunning != 0;
}

bool PauseRun() {
    pauseRun();
    return pausedAt.has_value();
}

void ResumeRun() {
    if (pausedAt) resumeRun();
}

ui::Color DigitColor() { return digitColor; }

void OnKeyPollTick() {
    services::KeyState& keys = services::keyState();
    const bool f2 = keys.query(services::vk::F2) != 0;
    // The backends leave out F4 pressed with Alt (closing a window elsewhere).
    const bool f4 = keys.query(services::vk::F4) != 0;
    if (f2) {
        StartCountdown();
    } else if (f4) {
        PauseOrResume();
    }
    if (keys.query(services::vk::F3) != 0) ResetCountdown();
    if (keys.query(services::vk::Escape) != 0) CloseDisplay();
}

void OnDisplayDestroyed() {
    ui::Layer::instance().endThread(state::countdownThread);
    state::isRunning = 0;
    Layer::instance().setFollowers(kDisplayWindow, {});
    for (const QString& copy : copies()) Layer::instance().destroy(copy);
    copies().clear();
    pausedAt.reset();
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
    if (!status.open) return status;
    const Clock& clock = services::clock();
    if (pausedAt) {
        status.state = DisplayStatus::State::Paused;
        // Held where the pause left it: as at the moment of the pause.
        const Clock::Duration held = clock.now() - *pausedAt;
        status.remainingMs = RemainingMs(currentRun, *pausedAt, clock.wallNow() - held);
    } else if (state::isRunning != 0) {
        status.state = DisplayStatus::State::Running;
        status.remainingMs = RemainingMs(currentRun, clock.now(), clock.wallNow());
    } else if (status.shown.startsWith(QStringLiteral("时间到"))) {
        // "时间到", or with overtime "时间到 +00:05".
        status.state = DisplayStatus::State::Ended;
        status.remainingMs = 0;
    } else if (untilEnd) {
        // Ready to count to a time of day: what remains of it now.
        RunPlan plan;
        plan.until = untilEnd;
        status.remainingMs = RemainingMs(plan, clock.now(), clock.wallNow());
    }
    return status;
}

void OnScrollTick() { scrollBand(kDisplayWindow, 0); }

void OnFlashTick() {
    Layer& layer = Layer::instance();
    const auto current = static_cast<ui::Color>(layer.readNumber(kPanel, Prop::TextColor));
    // Yellow digits (a warning's) flash with the text colour: yellow on yellow
    // would not flash at all.
    const ui::Color other = digitColor == kYellow ? CountdownSettings.textColor : kYellow;
    layer.writeNumber(kPanel, Prop::TextColor, current == digitColor ? other : digitColor);
}

}  // namespace fc::display
