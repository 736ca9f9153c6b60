// Title scroll and time flash on the real labels of a 1920x1080 display.
#include "display/display.h"
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/colorpicker.h"
#include "ui/widgets/label.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <set>

using namespace fc;
using ui::Layer;
using ui::Prop;
using ui::Ref;

namespace {

using display::kBand;
using display::kFlashTimer;
using display::kPanel;
using display::kScrollTimer;
// The rows below name 0x0000FF red and 0xFF0000 blue, so in this value the red and green bytes are
// full.
constexpr ui::Color kYellow = 0x00FFFF;

// Stands in for the key state: query reports 1 for any key code in held and 0 otherwise. Tests
// fill held before a poll tick and clear it afterwards.
class ScriptedKeys final : public services::KeyState {
public:
    std::uint32_t query(int vk) override { return held.count(vk) != 0 ? 1u : 0u; }
    std::set<int> held;
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    // Returning false lets the paint event still reach the widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

// Callers cast the result to the widget's concrete type, which must match what the settings window
// built for that ref.
QWidget* setting(const Ref& ref) { return Layer::instance().widget(ref); }

void openDisplay(const QString& title, const QString& size, bool scrolling,
                 ui::Color text = 0x0000FF) {
    Layer& layer = Layer::instance();
    // Any earlier display is destroyed first so that the settings written below are the ones the
    // new load reads. The destroy may not finish at once, hence the wait.
    if (layer.exists(state::kDisplayWindow)) {
        layer.destroy(state::kDisplayWindow);
        QTRY_VERIFY(!layer.exists(state::kDisplayWindow));
    }
    static_cast<QLineEdit*>(setting(settings::kTitle))->setText(title);
    static_cast<QLineEdit*>(setting(settings::kTitleSize))->setText(size);
    // Index 1 selects scrolling and index 0 a still title.
    static_cast<QComboBox*>(setting(settings::kTitleMode))->setCurrentIndex(scrolling ? 1 : 0);
    static_cast<ui::ColorPicker*>(setting(settings::kTextColor))->setColor(text);
    QVERIFY(layer.load(state::kDisplayWindow, false));
    // The ticks are driven by hand here.
    layer.writeNumber(kScrollTimer, Prop::Period, 0);
}

}  // namespace

class AnimationTest : public QObject {
    Q_OBJECT
    ScriptedKeys* keys_ = nullptr;

private slots:
    void initTestCase() {
        // Every expected position below, such as the start at left 1920, assumes this screen, so a
        // different screen fails here first.
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080));
        shell::PrepareWindows();
        // The raw pointer is kept before ownership moves into services, so the tests can still
        // script which keys are held.
        auto keys = std::make_unique<ScriptedKeys>();
        keys_ = keys.get();
        services::setKeyState(std::move(keys));
        // The settings window stays loaded for all tests; openDisplay writes into its widgets.
        Layer::instance().load(state::kSettingsWindow, false);
    }

    void onePassOfTheBand_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("width");
        QTest::newRow("four characters at 73") << "年度大会"
                                               << "73" << 584;
        QTest::newRow("empty title") << ""
                                     << "73" << 0;
        QTest::newRow("size 0") << "年度大会"
                                << "0" << 0;
    }
    // Trace: the band starts at 1920 and moves one column per tick. After 1920 + width - 1 ticks
    // it sits at -width + 1, and the next tick, which would reach -width, puts it back at 1920.
    // With width 0 that happens when it would reach 0.
    void onePassOfTheBand() {
        QFETCH(QString, title);
        QFETCH(QString, size);
        QFETCH(int, width);
        openDisplay(title, size, true);
        Layer& layer = Layer::instance();
        QCOMPARE(layer.readNumber(kBand, Prop::Width), width);
        QCOMPARE(layer.readNumber(kBand, Prop::Left), 1920);
        QWidget* band = layer.widget(kBand);
        const int ticks = 1920 + width;
        for (int i = 1; i < ticks; ++i) {
            display::OnScrollTick();
            // QFAIL rather than QCOMPARE, so that a failure names the tick and the position.
            if (band->x() != 1920 - i)
                QFAIL(qPrintable(QStringLiteral("tick %1 at %2").arg(i).arg(band->x())));
        }
        QCOMPARE(band->x(), -width + 1);
        display::OnScrollTick();  // would reach -width: back to the right edge
        QCOMPARE(band->x(), 1920);
        QCOMPARE(band->y(), 4);
        display::OnScrollTick();
        QCOMPARE(band->x(), 1919);
    }

    // A move copies the band's picture: its text is drawn once, not at every tick,
    // while the band is painted at each new place.
    void theBandMovesWithoutRedrawingItsText() {
        openDisplay("年度大会", "73", true);
        auto* band = static_cast<ui::Label*>(Layer::instance().widget(kBand));
        // Paints only arrive once the window is on screen, so counting waits for exposure.
        QVERIFY(QTest::qWaitForWindowExposed(band->window()));
        PaintCounter paints(band);
        // Moves one tick and reports whether a new paint arrived; qWaitFor gives up after its
        // default timeout.
        const auto moveAndPaint = [&] {
            const int before = paints.count;
            display::OnScrollTick();
            return QTest::qWaitFor([&] { return paints.count > before; });
        };
        for (int i = 0; i < 600; ++i) display::OnScrollTick();  // well inside the screen
        // The first paints after a change draw the text: directly, then into the picture.
        for (int i = 0; i < 2; ++i) QVERIFY(moveAndPaint());
        const int draws = band->textSurface().drawn().count;
        QVERIFY(draws > 0);
        for (int i = 0; i < 20; ++i)
            QVERIFY2(moveAndPaint(), "the band was not painted after a move");
        // 600 + 2 + 20 = 622 ticks in all, hence 1920 - 622.
        QCOMPARE(band->x(), 1920 - 622);
        // The draw count is unchanged across the 20 moves, so the text was not drawn again.
        QCOMPARE(band->textSurface().drawn().count, draws);
        QCOMPARE(band->textSurface().drawn().caption, QStringLiteral("年度大会"));
        // A new caption is drawn again.
        Layer::instance().writeText(kBand, Prop::Caption, QStringLiteral("年度"));
        QTRY_VERIFY(band->textSurface().drawn().count > draws);
        QCOMPARE(band->textSurface().drawn().caption, QStringLiteral("年度"));
    }

    void flashAlternates_data() {
        QTest::addColumn<quint32>("text");
        QTest::addColumn<QList<quint32>>("sequence");
        QTest::newRow("blue") << quint32(0xFF0000)
                              << QList<quint32>{kYellow, 0xFF0000, kYellow, 0xFF0000};
        QTest::newRow("yellow never visibly flashes")
            << quint32(kYellow) << QList<quint32>{kYellow, kYellow, kYellow};
        // The flash alternates between yellow and the chosen colour, starting with yellow; with
        // yellow text both phases look the same.
        QTest::newRow("red") << quint32(0x0000FF) << QList<quint32>{kYellow, 0x0000FF};
    }
    void flashAlternates() {
        QFETCH(quint32, text);
        QFETCH(QList<quint32>, sequence);
        openDisplay("t", "73", false, text);
        // Before any tick the panel shows the chosen colour.
        QCOMPARE(quint32(Layer::instance().readNumber(kPanel, Prop::TextColor)), text);
        for (quint32 expected : sequence) {
            display::OnFlashTick();
            QCOMPARE(quint32(Layer::instance().readNumber(kPanel, Prop::TextColor)), expected);
        }
    }

    void resetStopsTheFlashAndRestoresTheColour() {
        openDisplay("t", "73", false, 0xFF0000);
        Layer& layer = Layer::instance();
        // A nonzero period makes the flash timer run, so the reset has a running flash to stop.
        layer.writeNumber(kFlashTimer, Prop::Period, 500);
        display::OnFlashTick();
        QCOMPARE(quint32(layer.readNumber(kPanel, Prop::TextColor)), quint32(kYellow));
        // F3 is held for exactly one poll and released, so that no later poll sees it.
        keys_->held = {services::vk::F3};
        display::OnKeyPollTick();
        keys_->held.clear();
        QCOMPARE(layer.readNumber(kFlashTimer, Prop::Period), 0);
        QCOMPARE(quint32(layer.readNumber(kPanel, Prop::TextColor)), quint32(0xFF0000));
    }

    void flashTicksComeFromTheTimer() {
        openDisplay("t", "73", false, 0xFF0000);
        Layer& layer = Layer::instance();
        // A 20 ms period lets the real timer produce both phases. It is set back to 0 afterwards,
        // so the timer does not keep running into later tests.
        layer.writeNumber(kFlashTimer, Prop::Period, 20);
        QTRY_COMPARE(quint32(layer.readNumber(kPanel, Prop::TextColor)), quint32(kYellow));
        QTRY_COMPARE(quint32(layer.readNumber(kPanel, Prop::TextColor)), quint32(0xFF0000));
        layer.writeNumber(kFlashTimer, Prop::Period, 0);
    }

    void cleanupTestCase() {
        Layer& layer = Layer::instance();
        if (layer.exists(state::kDisplayWindow)) layer.destroy(state::kDisplayWindow);
        QTRY_VERIFY(!layer.exists(state::kDisplayWindow));
    }
};

// QTEST_MAIN creates the application object that the windows and labels need.
QTEST_MAIN(AnimationTest)
#include "test_animation.moc"
