#include "display/display.h"

#include "display/actions.h"
#include "display/countdown.h"
#include "display/display_design.h"
#include "display/layout.h"
#include "display/timetext.h"
#include "services/awake.h"
#include "services/keystate.h"
#include "services/screen.h"
#include "services/sound.h"
#include "services/text.h"
#include "services/threads.h"
#include "settings/settingswindow.h"
#include "shell/state.h"
#include "ui/layer.h"

#include <QFont>
#include <QObject>
#include <QWidget>

#include <memory>
#include <vector>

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
    layer.writeNumber(kWindow, Prop::BackColor, CountdownSettings.backColor);
    LayoutTitleBand();
    LayoutTimePanel();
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
    if (!services::sameText(CountdownSettings.titleModeText, u"活动标题滚动播放")) return;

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
    services::endThread(shell::countdownThread);
    Layer::instance().writeText(
        kPanel, Prop::Caption,
        TimeText(CountdownSettings.startMinutes, CountdownSettings.startSeconds));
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
            services::sound().timeUp();
        });
    }
};

}  // namespace

void CountdownThreadEntry() { RunCountdown(); }

void RunCountdown() {
    DisplaySink sink;
    RunCountdownSequence(CountdownSettings.startMinutes, CountdownSettings.startSeconds,
                         CountdownSettings.flashSeconds, services::clock().now(), sink);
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
    Layer::instance().setFollowers(kDisplayWindow, {});
    for (const QString& copy : copies()) Layer::instance().destroy(copy);
    copies().clear();
}

void OnScrollTick() { scrollBand(kDisplayWindow, 0); }

void OnFlashTick() {
    constexpr ui::Color kYellow = 0x00FFFF;
    Layer& layer = Layer::instance();
    const auto current = static_cast<ui::Color>(layer.readNumber(kPanel, Prop::TextColor));
    layer.writeNumber(
        kPanel, Prop::TextColor,
        current == CountdownSettings.textColor ? kYellow : CountdownSettings.textColor);
}

}  // namespace fc::display
