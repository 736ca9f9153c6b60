// The layer on two screens, the primary one on the right (its corner at 1920, 0):
// screen coordinates start at the primary screen's corner, a borderless window
// that covers exactly the primary screen is put in the full-screen state on it,
// and no other window is. Also the rules around a window disabled by a modal load.
#include "ui/layer/layer.h"
#include "ui/widgets/editbox.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace fc;
using ui::Layer;
using ui::Prop;
using ui::Ref;

namespace {

const QString kMain = QStringLiteral("Main");
const QString kBare = QStringLiteral("Bare");
const QString kFramed = QStringLiteral("Framed");

std::function<void()> g_onBareCreated;
std::function<void()> g_onGo;

ui::WindowDesign mainDesign() {
    ui::WindowDesign w;
    w.title = QStringLiteral("main");
    w.border = ui::Border::Fixed;
    w.systemMenu = true;
    w.outerSize = QSize(300, 200);
    ui::EditBoxSettings number;
    number.integerOnly = true;
    ui::ButtonSettings go;
    go.caption = QStringLiteral("go");
    w.components = {
        {.name = QStringLiteral("n"), .place = QRect(10, 10, 100, 24), .settings = number},
        {.name = QStringLiteral("go"),
         .place = QRect(10, 50, 60, 30),
         .settings = go,
         .handler =
             [] {
                 if (g_onGo) g_onGo();
             }},
    };
    return w;
}

ui::WindowDesign windowDesign(ui::Border border) {
    ui::WindowDesign w;
    w.border = border;
    w.outerSize = QSize(400, 300);
    if (border == ui::Border::None) {
        w.onCreated = [] {
            if (g_onBareCreated) g_onBareCreated();
        };
    }
    return w;
}

// Windows shows a borderless window over the taskbar as it is: no state there.
#if defined(Q_OS_WIN)
constexpr bool kFullScreenState = false;
#else
constexpr bool kFullScreenState = true;
#endif

QScreen* primary() { return QGuiApplication::primaryScreen(); }

bool isFullScreen(QWidget* w) { return (w->windowState() & Qt::WindowFullScreen) != 0; }

QRect readPlace(const QString& window) {
    Layer& layer = Layer::instance();
    return {static_cast<int>(layer.readNumber({window, {}}, Prop::Left)),
            static_cast<int>(layer.readNumber({window, {}}, Prop::Top)),
            static_cast<int>(layer.readNumber({window, {}}, Prop::Width)),
            static_cast<int>(layer.readNumber({window, {}}, Prop::Height))};
}

// In the order the display's set-up writes them.
void writePlace(const QString& window, QRect r) {
    Layer& layer = Layer::instance();
    layer.writeNumber({window, {}}, Prop::Width, r.width());
    layer.writeNumber({window, {}}, Prop::Height, r.height());
    layer.writeNumber({window, {}}, Prop::Left, r.left());
    layer.writeNumber({window, {}}, Prop::Top, r.top());
}

}  // namespace

class LayerScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The screen file must have been taken, or nothing here tests anything.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(primary()->geometry(), QRect(1920, 0, 1920, 1080));
    }

    void init() {
        Layer& layer = Layer::instance();
        layer.closeAll();
        layer.prepare();
        layer.setDesign(kMain, mainDesign());
        layer.setDesign(kBare, windowDesign(ui::Border::None));
        layer.setDesign(kFramed, windowDesign(ui::Border::Fixed));
        g_onBareCreated = nullptr;
        g_onGo = nullptr;
    }
    void cleanup() { Layer::instance().closeAll(); }

    void placesAreRelativeToThePrimaryScreen() {
        Layer& layer = Layer::instance();
        QVERIFY(layer.load(kMain, false));
        QWidget* w = layer.widget({kMain, {}});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Centred on the primary screen, in its coordinates and on the desktop.
        QCOMPARE(readPlace(kMain), QRect((1920 - 300) / 2, (1080 - 200) / 2, 300, 200));
        QCOMPARE(w->frameGeometry().topLeft(), QPoint(1920 + (1920 - 300) / 2, (1080 - 200) / 2));
        QCOMPARE(w->screen(), primary());

        layer.writeNumber({kMain, {}}, Prop::Left, 10);
        layer.writeNumber({kMain, {}}, Prop::Top, 20);
        QTRY_COMPARE(w->frameGeometry().topLeft(), QPoint(1930, 20));
        QCOMPARE(readPlace(kMain).topLeft(), QPoint(10, 20));
        // Negative places lie on the monitor to the left.
        layer.writeNumber({kMain, {}}, Prop::Left, -1000);
        QTRY_COMPARE(w->frameGeometry().left(), 920);
        QCOMPARE(readPlace(kMain).left(), -1000);
        QVERIFY(!isFullScreen(w));
    }

    void fullScreenOnlyWhereABorderlessWindowCoversAScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("fullScreen");
        // The screen it is full screen on: S1 the primary (right), S2 the other.
        QTest::addColumn<QString>("screen");
        QTest::newRow("borderless, the primary screen")
            << kBare << QRect(0, 0, 1920, 1080) << kFullScreenState << QStringLiteral("S1");
        QTest::newRow("borderless, one column short")
            << kBare << QRect(0, 0, 1919, 1080) << false << QString();
        QTest::newRow("borderless, one row short")
            << kBare << QRect(0, 0, 1920, 1079) << false << QString();
        QTest::newRow("borderless, one pixel right")
            << kBare << QRect(1, 0, 1920, 1080) << false << QString();
        QTest::newRow("borderless, larger")
            << kBare << QRect(-1, -1, 1922, 1082) << false << QString();
        // The display placed on a chosen monitor goes full screen there, not on
        // the primary one.
        QTest::newRow("borderless, the other screen")
            << kBare << QRect(-1920, 0, 1920, 1080) << kFullScreenState << QStringLiteral("S2");
        QTest::newRow("borderless, across both screens")
            << kBare << QRect(-1920, 0, 3840, 1080) << false << QString();
        QTest::newRow("framed, the primary screen")
            << kFramed << QRect(0, 0, 1920, 1080) << false << QString();
        QTest::newRow("framed, the other screen")
            << kFramed << QRect(-1920, 0, 1920, 1080) << false << QString();
    }
    void fullScreenOnlyWhereABorderlessWindowCoversAScreen() {
        QFETCH(QString, window);
        QFETCH(QRect, place);
        QFETCH(bool, fullScreen);
        QFETCH(QString, screen);
        Layer& layer = Layer::instance();
        // Written in the created handler, before the window is first shown, as the
        // display does.
        g_onBareCreated = [&] { writePlace(window, place); };
        QVERIFY(layer.load(window, false));
        if (window == kFramed) writePlace(window, place);
        QWidget* w = layer.widget({window, {}});
        QVERIFY(QTest::qWaitForWindowExposed(w));

        QCOMPARE(isFullScreen(w), fullScreen);
        // Reads give what was written, in the state or not.
        QCOMPARE(readPlace(window), place);
        if (fullScreen) {
            QCOMPARE(w->windowHandle()->screen()->name(), screen);
            QTRY_COMPARE(w->frameGeometry(), w->windowHandle()->screen()->geometry());
        } else {
            QTRY_COMPARE(w->frameGeometry().topLeft(), place.topLeft() + QPoint(1920, 0));
        }
    }

    void leavingThePrimaryScreensPlaceLeavesTheState() {
        if (!kFullScreenState) QSKIP("no full-screen state on this platform");
        Layer& layer = Layer::instance();
        g_onBareCreated = [] { writePlace(kBare, QRect(0, 0, 1920, 1080)); };
        layer.load(kBare, false);
        QWidget* w = layer.widget({kBare, {}});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(isFullScreen(w));

        layer.writeNumber({kBare, {}}, Prop::Width, 1000);
        QVERIFY(!isFullScreen(w));
        QCOMPARE(readPlace(kBare), QRect(0, 0, 1000, 1080));
        QTRY_COMPARE(w->frameGeometry(), QRect(1920, 0, 1000, 1080));

        // Back to the whole screen: in the state again.
        layer.writeNumber({kBare, {}}, Prop::Width, 1920);
        QVERIFY(isFullScreen(w));
        QCOMPARE(readPlace(kBare), QRect(0, 0, 1920, 1080));
    }

    void destroyingLeavesNoTraceOfTheState() {
        if (!kFullScreenState) QSKIP("no full-screen state on this platform");
        Layer& layer = Layer::instance();
        g_onBareCreated = [] { writePlace(kBare, QRect(0, 0, 1920, 1080)); };
        layer.load(kBare, false);
        QVERIFY(isFullScreen(layer.widget({kBare, {}})));
        layer.destroy(kBare);
        QTRY_VERIFY(!layer.exists(kBare));
        // The design is as it was, and the next load follows it.
        QCOMPARE(readPlace(kBare).size(), QSize(400, 300));
        g_onBareCreated = nullptr;
        layer.load(kBare, false);
        QWidget* w = layer.widget({kBare, {}});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(!isFullScreen(w));
        QCOMPARE(readPlace(kBare), QRect((1920 - 400) / 2, (1080 - 300) / 2, 400, 300));
    }

    void aWindowDisabledByAModalLoadRefusesToClose() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        QWidget* main = layer.widget({kMain, {}});
        QVERIFY(QTest::qWaitForWindowExposed(main));
        bool stillOpen = false;
        QTimer::singleShot(0, qApp, [&] {
            QVERIFY(!main->isEnabled());
            // As the frame's close button or the window manager would ask.
            main->close();
            QCoreApplication::processEvents();
            stillOpen = layer.isOpen(kMain);
            layer.destroy(kBare);
        });
        layer.load(kBare, true);
        QVERIFY(stillOpen);
        QVERIFY(main->isEnabled());
        // Enabled again, it closes as before.
        main->close();
        QVERIFY(!layer.isOpen(kMain));
        QTRY_VERIFY(!layer.exists(kMain));
    }

    void aFocusedIntegerBoxIsTidiedBeforeTheNextWindowReadsIt() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        QWidget* main = layer.widget({kMain, {}});
        QVERIFY(QTest::qWaitForWindowActive(main));
        auto* box = qobject_cast<ui::EditBox*>(layer.widget({kMain, "n"}));
        QVERIFY(box != nullptr);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->insert(QStringLiteral("99999999999"));  // pasted: not filtered, not tidied

        QString read;
        g_onBareCreated = [&] {
            read = layer.readText({kMain, "n"}, Prop::Content);
            layer.destroy(kBare);
        };
        g_onGo = [] { Layer::instance().load(kBare, true); };
        // A click that leaves the focus in the box, as push buttons on macOS do.
        static_cast<QPushButton*>(layer.widget({kMain, "go"}))->click();
        QCOMPARE(read, QStringLiteral("2147483647"));
    }
};

QTEST_MAIN(LayerScreensTest)
#include "test_layer_screens.moc"
