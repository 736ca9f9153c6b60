// The display on a chosen monitor and on all of them, on three offscreen screens:
// S1 1920x1080 (primary), S2 1280x720 to its right, S3 1366x768 beyond.
#include "display/display.h"
#include "display/display_design.h"
#include "display/rules/layout.h"
#include "services/screen.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/label.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <thread>

using namespace fc;
using display::kBand;
using display::kFlashTimer;
using display::kKeyPollTimer;
using display::kPanel;
using display::kScrollTimer;
using display::kWindow;
using state::kDisplayWindow;
using state::kSettingsWindow;
using ui::Layer;
using ui::Prop;
using ui::Ref;

namespace {

const QString kCopy2 = kDisplayWindow + QStringLiteral("2");
const QString kCopy3 = kDisplayWindow + QStringLiteral("3");

Ref in(const QString& window, const Ref& ref) { return {window, ref.component}; }

ui::Label* label(const QString& window, const Ref& ref) {
    return qobject_cast<ui::Label*>(Layer::instance().widget(in(window, ref)));
}

QRect screenRect(const char* name) {
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s->name() == QLatin1String(name)) return s->geometry();
    }
    return {};
}

}  // namespace

class DisplayScreensTest : public QObject {
    Q_OBJECT

    // Opens the display on `choice` with the settings window's defaults, the title
    // scrolling when asked.
    bool open(const QString& choice, bool scrolling = false) {
        services::setDisplayScreenChoice(choice);
        if (scrolling) {
            auto* combo = qobject_cast<QComboBox*>(Layer::instance().widget(settings::kTitleMode));
            if (combo == nullptr) return false;
            combo->setCurrentIndex(combo->findText(state::kScrollingTitleMode));
            auto* title = qobject_cast<QLineEdit*>(Layer::instance().widget(settings::kTitle));
            if (title == nullptr) return false;
            title->setText(QStringLiteral("活动名称"));
        }
        return Layer::instance().load(kDisplayWindow, false);
    }

    // What a display window shows, and where.
    static void checkCovers(const QString& window, const QRect& screen) {
        QWidget* w = Layer::instance().widget(in(window, kWindow));
        QVERIFY(w != nullptr);
        QTRY_COMPARE(w->frameGeometry(), screen);
#ifndef Q_OS_WIN
        // Windows shows a borderless window over the taskbar as it is: no state.
        QVERIFY(w->windowState() & Qt::WindowFullScreen);
#endif
        QCOMPARE(w->windowHandle()->screen()->geometry(), screen);
        // Laid out for that screen's size, not the primary's.
        const display::PanelLayout panel =
            display::TimePanelLayout(screen.width(), screen.height());
        QCOMPARE(label(window, kPanel)->geometry().top(), panel.top);
        QCOMPARE(label(window, kPanel)->geometry().width(), panel.width);
        QCOMPARE(label(window, kBand)->geometry().height(), display::BandHeight(screen.height()));
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::screens().size(), 3);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("S1"));
    }

    void init() {
        Layer& layer = Layer::instance();
        layer.closeAll();
        shell::PrepareWindows();
        QVERIFY(layer.load(kSettingsWindow, false));
    }

    void cleanup() {
        Layer::instance().closeAll();
        services::setDisplayScreenChoice(QString());
    }

    void oneScreen_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("screen");
        QTest::newRow("no choice: the primary") << QString() << "S1";
        QTest::newRow("by name") << QStringLiteral("S2") << "S2";
        QTest::newRow("by number") << QStringLiteral("3") << "S3";
        // Chosen at start and unplugged since: the primary rather than nowhere.
        QTest::newRow("gone") << QStringLiteral("HDMI-9") << "S1";
    }
    void oneScreen() {
        QFETCH(QString, choice);
        QFETCH(QString, screen);
        QVERIFY(open(choice));
        checkCovers(kDisplayWindow, screenRect(qPrintable(screen)));
        QVERIFY(!Layer::instance().exists(kCopy2));
        // The settings window stays centred on the primary screen.
        QVERIFY(
            screenRect("S1").contains(Layer::instance().widget({kSettingsWindow, {}})->geometry()));
    }

    void allScreens() {
        QVERIFY(open(QStringLiteral("all"), true));
        Layer& layer = Layer::instance();
        checkCovers(kDisplayWindow, screenRect("S1"));
        checkCovers(kCopy2, screenRect("S2"));
        checkCovers(kCopy3, screenRect("S3"));

        // One key poll and one flash: the display's.
        for (const QString& copy : {kCopy2, kCopy3}) {
            QVERIFY(layer.design(copy) != nullptr);
            for (const ui::ComponentDesign& c : layer.design(copy)->components) {
                QVERIFY2(c.name != kKeyPollTimer.component && c.name != kFlashTimer.component,
                         qPrintable(c.name));
            }
            // Never active, so a screen reader never announces the copy.
            QVERIFY(layer.widget(in(copy, kWindow))->windowFlags() & Qt::WindowDoesNotAcceptFocus);
            QCOMPARE(label(copy, kPanel)->focusPolicy(), Qt::NoFocus);
        }

        // A value of the run, written from a worker thread as the run writes it,
        // and the flash's colour change: every display shows them, and only the
        // display's own time is told to a screen reader.
        std::thread([] {
            Layer::instance().writeText(kPanel, Prop::Caption, QStringLiteral("00:09"));
        }).join();
        display::OnFlashTick();
        const auto flashed = layer.readNumber(kPanel, Prop::TextColor);
        QTRY_COMPARE(layer.readText(kPanel, Prop::Caption), QStringLiteral("00:09"));
        for (const QString& copy : {kCopy2, kCopy3}) {
            QCOMPARE(layer.readText(in(copy, kPanel), Prop::Caption), QStringLiteral("00:09"));
            QCOMPARE(layer.readNumber(in(copy, kPanel), Prop::TextColor), flashed);
            QVERIFY(!label(copy, kPanel)->telling());
        }
        QVERIFY(label(kDisplayWindow, kPanel)->telling());
        QCOMPARE(label(kDisplayWindow, kPanel)->told(), QStringLiteral("00:09"));

        // Each title scrolls back in from its own screen's right edge, one step
        // before it would have gone out at the left.
        layer.writeNumber(in(kCopy2, kBand), Prop::Left,
                          1 - layer.readNumber(in(kCopy2, kBand), Prop::Width));
        for (const ui::ComponentDesign& c : layer.design(kCopy2)->components) {
            if (c.name == kScrollTimer.component) c.handler();
        }
        QCOMPARE(layer.readNumber(in(kCopy2, kBand), Prop::Left), 1280);
        layer.writeNumber(kBand, Prop::Left, 1 - layer.readNumber(kBand, Prop::Width));
        display::OnScrollTick();
        QCOMPARE(layer.readNumber(kBand, Prop::Left), 1920);
    }

    void closingAnyClosesAll_data() {
        QTest::addColumn<QString>("closed");
        QTest::newRow("the display (ESC)") << kDisplayWindow;
        QTest::newRow("a copy (its window closed)") << kCopy3;
    }
    void closingAnyClosesAll() {
        QFETCH(QString, closed);
        QVERIFY(open(QStringLiteral("all")));
        Layer& layer = Layer::instance();
        QVERIFY(layer.isOpen(kCopy2) && layer.isOpen(kCopy3));
        layer.widget({closed, {}})->close();
        QTRY_VERIFY(!layer.exists(kDisplayWindow) && !layer.exists(kCopy2) &&
                    !layer.exists(kCopy3));
        QVERIFY(layer.isOpen(kSettingsWindow));
        // Opened again, the copies are back and follow the new display.
        QVERIFY(open(QStringLiteral("all")));
        QVERIFY(layer.isOpen(kCopy2) && layer.isOpen(kCopy3));
        layer.writeText(kPanel, Prop::Caption, QStringLiteral("01:00"));
        QCOMPARE(layer.readText(in(kCopy2, kPanel), Prop::Caption), QStringLiteral("01:00"));
    }
};

QTEST_MAIN(DisplayScreensTest)
#include "test_display_screens.moc"
