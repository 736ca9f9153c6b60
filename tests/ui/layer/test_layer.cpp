// The window layer on a small design of its own: loading, destroying, modal runs,
// properties and their limits, timers, keyboard rules and writes from a worker.
#include "services/core/threads.h"
#include "ui/layer/layer.h"
#include "ui/widgets/label.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <limits>
#include <thread>

using namespace fc;
using ui::Layer;
using ui::Prop;
using ui::Ref;

namespace {

// Names under which `init` registers the two designs; every `Ref` in the cases pairs one of them
// with a component name, or with an empty name for the window itself.
const QString kMain = QStringLiteral("Main");
const QString kPopup = QStringLiteral("Popup");

// Counters and hooks shared with the popup's design. `onCreated` and the timer handler bump the
// counters and then call the hook if one is set, so a case can act from inside those handlers.
// `init` resets all four before each case.
int g_createdCount = 0;
int g_ticks = 0;
std::function<void()> g_onCreated;
std::function<void()> g_onTick;

// A label that is not a tab stop, on a white background. The Tab order and Enter cases therefore
// never land on it.
ui::ComponentDesign makeLabel(const QString& name, QRect place, const QString& caption) {
    ui::LabelSettings s;
    s.caption = caption;
    s.backColor = 0x00FFFFFF;
    return {.name = name, .place = place, .settings = s, .tabStop = false};
}

ui::ComponentDesign makeEdit(const QString& name, QRect place) {
    return {.name = name, .place = place, .settings = ui::EditBoxSettings{}};
}

// The main window closes on ESC. Its components are stored in the reverse of their top-to-bottom
// places (e3, e2, skip, e1, b, l), so the Tab order case can tell storage order from screen
// position.
ui::WindowDesign mainDesign() {
    ui::WindowDesign w;
    w.title = QStringLiteral("main");
    w.border = ui::Border::Fixed;
    w.outerSize = QSize(300, 200);
    w.escCloses = true;
    ui::ButtonSettings b;
    b.caption = QStringLiteral("go");
    // "skip" is an edit box taken out of the Tab order, and "b" is a plain button, not a default
    // one. Enter must not click it.
    w.components = {
        makeEdit(QStringLiteral("e3"), QRect(10, 90, 50, 20)),
        makeEdit(QStringLiteral("e2"), QRect(10, 60, 50, 20)),
        {.name = QStringLiteral("skip"),
         .place = QRect(100, 60, 50, 20),
         .settings = ui::EditBoxSettings{},
         .tabStop = false},
        makeEdit(QStringLiteral("e1"), QRect(10, 30, 50, 20)),
        {.name = QStringLiteral("b"),
         .place = QRect(200, 150, 60, 30),
         .settings = b,
         .handler = [] {}},
        makeLabel(QStringLiteral("l"), QRect(10, 5, 100, 20), QStringLiteral("caption")),
    };
    return w;
}

// The popup sets no `escCloses`, so ESC leaves it open. Its timer and label hold the design values
// that a recreated popup must show again: period 0 and the caption 活动名称.
ui::WindowDesign popupDesign() {
    ui::WindowDesign w;
    w.border = ui::Border::None;
    w.outerSize = QSize(400, 300);
    // Runs once per creation. A load of an already open popup does not rerun it, and
    // `g_createdCount` shows this.
    w.onCreated = [] {
        ++g_createdCount;
        if (g_onCreated) g_onCreated();
    };
    // A hidden timer with period 0, so it does not tick until a case writes a period.
    w.components = {
        {.name = QStringLiteral("t"),
         .place = QRect(),
         .settings = ui::TimerSettings{0},
         .handler =
             [] {
                 ++g_ticks;
                 if (g_onTick) g_onTick();
             },
         .visible = false,
         .tabStop = false},
        makeLabel(QStringLiteral("l"), QRect(2, 4, 100, 50), QStringLiteral("活动名称")),
    };
    return w;
}

// One component of each kind, for the properties each kind answers.
const QString kKinds = QStringLiteral("Kinds");
// One component of each kind, so `propertiesOfEachKind` can write and read each kind's own
// properties. The combo holds only 一 and 二, which lets a write of an absent entry be told apart.
ui::WindowDesign kindsDesign() {
    ui::WindowDesign w;
    w.border = ui::Border::None;
    w.outerSize = QSize(400, 300);
    ui::ComboBoxSettings entries;
    entries.entries = {QStringLiteral("一"), QStringLiteral("二")};
    ui::ButtonSettings button;
    button.caption = QStringLiteral("go");
    w.components = {
        makeLabel(QStringLiteral("label"), QRect(0, 0, 100, 20), QStringLiteral("caption")),
        {.name = QStringLiteral("timer"),
         .place = QRect(),
         .settings = ui::TimerSettings{0},
         .visible = false},
        makeEdit(QStringLiteral("edit"), QRect(0, 30, 100, 20)),
        {.name = QStringLiteral("combo"), .place = QRect(0, 60, 100, 20), .settings = entries},
        {.name = QStringLiteral("picker"),
         .place = QRect(0, 90, 100, 20),
         .settings = ui::ColorPickerSettings{}},
        {.name = QStringLiteral("button"), .place = QRect(0, 120, 100, 20), .settings = button},
    };
    return w;
}

// Where text colour shows in a rendered label: the columns and rows that hold it.
struct Ink {
    // INT_MAX and -1 mark "no ink yet": a label with no red pixel keeps `right` and `bottom` at
    // -1, and the cases check that.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
};
// Only pixels exactly equal to pure red count, so antialiased edges are left out. The cases draw
// full blocks, whose ink is solid, so the bounds still span the glyph.
Ink inkOf(ui::Label* label) {
    const QImage img = label->grab().toImage();
    Ink ink;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixelColor(x, y) == QColor(Qt::red)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

// Runs `fn` from the event loop of whatever load is running, once.
void later(int ms, std::function<void()> fn) { QTimer::singleShot(ms, qApp, std::move(fn)); }

}  // namespace

class LayerTest : public QObject {
    Q_OBJECT
private slots:
    // `closeAll` and `prepare` start the layer afresh, and the designs are set again because some
    // cases replace them. The hooks are cleared so a lambda from an earlier case, which captured
    // that case's locals by reference, is never called.
    void init() {
        Layer& layer = Layer::instance();
        layer.closeAll();
        layer.prepare();
        layer.setDesign(kMain, mainDesign());
        layer.setDesign(kPopup, popupDesign());
        g_createdCount = 0;
        g_ticks = 0;
        g_onCreated = nullptr;
        g_onTick = nullptr;
    }
    void cleanup() { Layer::instance().closeAll(); }

    // The second load of an open window only brings it forward. `onCreated` is not run again, and
    // a caption written in between survives.
    void loadCreatesFromDesignAndReloadOnlyActivates() {
        Layer& layer = Layer::instance();
        QVERIFY(layer.load(kPopup, false));
        QCOMPARE(g_createdCount, 1);
        layer.writeText({kPopup, "l"}, Prop::Caption, QStringLiteral("changed"));
        QVERIFY(layer.load(kPopup, false));  // already open
        QCOMPARE(g_createdCount, 1);
        QCOMPARE(layer.readText({kPopup, "l"}, Prop::Caption), QStringLiteral("changed"));
    }

    // `destroy` closes at once but deletes later, from the event loop. Writes to the live window
    // do not reach the design: the recreated popup shows the design's caption and period 0 again.
    void destroyIsDeferredAndForgetsWrites() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        layer.writeText({kPopup, "l"}, Prop::Caption, QStringLiteral("changed"));
        layer.writeNumber({kPopup, "t"}, Prop::Period, 5);
        layer.destroy(kPopup);
        QVERIFY(layer.exists(kPopup));  // still there until the event loop runs
        QVERIFY(!layer.isOpen(kPopup));
        QTRY_VERIFY(!layer.exists(kPopup));
        layer.load(kPopup, false);
        QCOMPARE(g_createdCount, 2);
        QCOMPARE(layer.readText({kPopup, "l"}, Prop::Caption), QStringLiteral("活动名称"));
        QCOMPARE(layer.readNumber({kPopup, "t"}, Prop::Period), 0);
    }

    // The handler asks for the popup's destruction at its first tick. With a 1 ms period, a second
    // tick would come within the 20 ms wait unless the request stops the timer at once.
    void noTickAfterDestroyRequest() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        g_onTick = [] { Layer::instance().destroy(kPopup); };
        layer.writeNumber({kPopup, "t"}, Prop::Period, 1);
        QTRY_VERIFY(!layer.exists(kPopup));
        QCOMPARE(g_ticks, 1);
        QTest::qWait(20);
        QCOMPARE(g_ticks, 1);
    }

    // `later` runs inside the nested loop of the modal load. At that point the main window must be
    // disabled, the popup's native window must have main's as transient parent, and the load must
    // not have returned. Destroying the popup ends the loop, and main is enabled again.
    void modalLoadRunsNestedLoopAndRestoresEnabledState() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        QWidget* main = layer.widget({kMain, {}});
        bool mainDisabledWhileModal = false;
        bool returned = false;
        bool ownedByMain = false;
        later(20, [&] {
            mainDisabledWhileModal = !main->isEnabled();
            // Owned by the window behind it: no taskbar button of its own.
            QWindow* handle = Layer::instance().widget({kPopup, {}})->windowHandle();
            ownedByMain = handle != nullptr && handle->transientParent() == main->windowHandle();
            QVERIFY(!returned);
            Layer::instance().destroy(kPopup);
        });
        QVERIFY(layer.load(kPopup, true));
        returned = true;
        QVERIFY(mainDisabledWhileModal);
        QVERIFY(ownedByMain);
        QVERIFY(main->isEnabled());
        QVERIFY(!layer.exists(kPopup));
    }

    void closeInTurn_data() {
        QTest::addColumn<bool>("dialogOnTop");
        QTest::newRow("a modal window on top") << false;
        QTest::newRow("and a dialog of Qt's over it") << true;
    }
    // Both designs get an `onDestroyed` that logs the window's name and whether the modal load of
    // the popup had returned by then. `closeInTurn` must take the popup down inside its load and
    // main only after that load has returned.
    void closeInTurn() {
        QFETCH(bool, dialogOnTop);
        Layer& layer = Layer::instance();
        // Each step in order, and whether the calls that must have returned had.
        QStringList steps;
        bool modalLoadReturned = false;
        for (const QString& name : {kMain, kPopup}) {
            ui::WindowDesign d = *layer.design(name);
            // `name` is captured by value because the loop variable changes. The designs altered
            // here are replaced again by the next `init`.
            d.onDestroyed = [&steps, &modalLoadReturned, name] {
                steps << name + (modalLoadReturned ? QStringLiteral(" after load")
                                                   : QStringLiteral(" during load"));
            };
            layer.setDesign(name, d);
        }
        layer.load(kMain, false);
        later(20, [&] {
            // With a Qt dialog open over the popup, `closeInTurn` is called from the dialog's own
            // nested loop. The dialog must be rejected and must return first, so "dialog 0"
            // (Rejected) leads the expected list.
            if (dialogOnTop) {
                later(20, [] { Layer::instance().closeInTurn(); });
                QDialog dialog(Layer::instance().widget({kPopup, {}}));
                dialog.setModal(true);
                const int result = dialog.exec();
                steps << QStringLiteral("dialog %1").arg(result);
            } else {
                Layer::instance().closeInTurn();
            }
        });
        QVERIFY(layer.load(kPopup, true));
        modalLoadReturned = true;
        QTRY_VERIFY(!layer.exists(kMain));
        QStringList expected{QStringLiteral("Popup during load"),
                             QStringLiteral("Main after load")};
        if (dialogOnTop) expected.prepend(QStringLiteral("dialog %1").arg(QDialog::Rejected));
        QCOMPARE(steps, expected);
    }

    // The modal load restores each window's earlier enabled state instead of enabling it. A window
    // disabled before the load stays disabled after it.
    void modalLoadKeepsADisabledWindowDisabled() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        QWidget* main = layer.widget({kMain, {}});
        main->setEnabled(false);
        later(10, [] { Layer::instance().destroy(kPopup); });
        layer.load(kPopup, true);
        QVERIFY(!main->isEnabled());
    }

    // `onCreated` runs while the popup is still hidden. The place it writes there (left 0, top 0,
    // width 640 instead of the design's 400) is what the shown window keeps, so centring does not
    // override it.
    void createdHandlerRunsBeforeShowAndMayMoveTheWindow() {
        Layer& layer = Layer::instance();
        bool visibleInHandler = true;
        g_onCreated = [&] {
            visibleInHandler = Layer::instance().widget({kPopup, {}})->isVisible();
            Layer::instance().writeNumber({kPopup, {}}, Prop::Left, 0);
            Layer::instance().writeNumber({kPopup, {}}, Prop::Top, 0);
            Layer::instance().writeNumber({kPopup, {}}, Prop::Width, 640);
        };
        layer.load(kPopup, false);
        QVERIFY(!visibleInHandler);
        QCOMPARE(layer.readNumber({kPopup, {}}, Prop::Left), 0);
        QCOMPARE(layer.readNumber({kPopup, {}}, Prop::Width), 640);
        QVERIFY(layer.widget({kPopup, {}})->isVisible());
    }

    // Centring uses the outer size from the design. On a 1920×1080 screen the popup stands at left
    // (1920 − 400) / 2 = 760 and top (1080 − 300) / 2 = 390.
    void windowIsCentredAtLoad() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(layer.readNumber({kPopup, {}}, Prop::Left), (screen.width() - 400) / 2);
        QCOMPARE(layer.readNumber({kPopup, {}}, Prop::Top), (screen.height() - 300) / 2);
    }

    // Place values are clamped to ±32627, and width and height have 0 as their floor. Values far
    // out of range clamp without wrapping: 2^40 and the largest qint64 both read back as 32627.
    void placesAreClamped_data() {
        QTest::addColumn<int>("prop");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<qint64>("read");
        QTest::newRow("width -5") << int(Prop::Width) << qint64(-5) << qint64(0);
        QTest::newRow("height huge") << int(Prop::Height) << (qint64(1) << 40) << qint64(32627);
        QTest::newRow("width above limit") << int(Prop::Width) << qint64(40000) << qint64(32627);
        QTest::newRow("left above limit") << int(Prop::Left) << qint64(99999) << qint64(32627);
        QTest::newRow("left below limit") << int(Prop::Left) << qint64(-99999) << qint64(-32627);
        QTest::newRow("top int64")
            << int(Prop::Top) << std::numeric_limits<qint64>::max() << qint64(32627);
        QTest::newRow("top far below")
            << int(Prop::Top) << qint64(-(qint64(1) << 40)) << qint64(-32627);
    }
    // The property travels through the data table as an int and is cast back to `Prop`. Each row
    // writes to and reads from the label "l" of a freshly loaded popup.
    void placesAreClamped() {
        QFETCH(int, prop);
        QFETCH(qint64, written);
        QFETCH(qint64, read);
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        const Ref label{kPopup, "l"};
        layer.writeNumber(label, Prop(prop), written);
        QCOMPARE(layer.readNumber(label, Prop(prop)), read);
    }

    // Writes to a window that is not open go into its design and can be read back before any load.
    // After loading, the label has left 77, the design's top 4 and height 50, and width −3 clamped
    // to 0.
    void placesOfAClosedWindowGoIntoItsDesign() {
        Layer& layer = Layer::instance();
        layer.writeNumber({kPopup, "l"}, Prop::Left, 77);
        layer.writeNumber({kPopup, "l"}, Prop::Width, -3);
        QCOMPARE(layer.readNumber({kPopup, "l"}, Prop::Left), 77);
        layer.load(kPopup, false);
        QCOMPARE(layer.widget({kPopup, "l"})->geometry(), QRect(77, 4, 0, 50));
    }

    // Run on the default 96 dpi screen and once more on a 144 dpi screen (see
    // CMakeLists.txt), where a point is 2 pixels instead of 4/3.
    void fontSizeRoundTrip_data() {
        QTest::addColumn<qint64>("points");
        QTest::addColumn<int>("readBack96");
        QTest::addColumn<int>("pixels96");
        QTest::addColumn<int>("readBack144");
        QTest::addColumn<int>("pixels144");
        // Points become pixels at dpi/72, rounded. At 96 dpi, 73 pt gives 97.33, so 97 px; at 144
        // dpi it gives 146 px. For 1 pt, 1.33 rounds to 1 px at 96 dpi, and 1 px reads back as
        // 0.75 pt, which rounds to 1.
        QTest::newRow("73") << qint64(73) << 73 << 97 << 73 << 146;
        QTest::newRow("36") << qint64(36) << 36 << 48 << 36 << 72;
        QTest::newRow("1") << qint64(1) << 1 << 1 << 1 << 2;
        QTest::newRow("0 gives the default") << qint64(0) << 0 << 0 << 0 << 0;
        QTest::newRow("negative gives the default") << qint64(-5) << 0 << 0 << 0 << 0;
        // Capped at the largest height the layer asks for, 32627 px: read back as
        // 24470 pt at 96 dpi and 16314 pt at 144 dpi.
        QTest::newRow("int max") << qint64(2147483647) << 24470 << ui::kMaxFontPixels << 16314
                                 << ui::kMaxFontPixels;
    }
    // FC_TEST_DPI, when set, checks that this run really has the dpi it was started for. The dpi
    // then picks which column of the expected values applies.
    void fontSizeRoundTrip() {
        QFETCH(qint64, points);
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
        const QByteArray wantedDpi = qgetenv("FC_TEST_DPI");
        if (!wantedDpi.isEmpty()) QCOMPARE(dpi, wantedDpi.toDouble());
        QVERIFY2(dpi == 96 || dpi == 144, qPrintable(QString::number(dpi)));
        QFETCH(int, readBack96);
        QFETCH(int, pixels96);
        QFETCH(int, readBack144);
        QFETCH(int, pixels144);
        const int readBack = dpi == 96 ? readBack96 : readBack144;
        const int pixels = dpi == 96 ? pixels96 : pixels144;
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        const Ref l{kPopup, "l"};
        layer.writeNumber(l, Prop::FontSize, points);
        QCOMPARE(layer.readNumber(l, Prop::FontSize), readBack);
        auto* label = static_cast<ui::Label*>(layer.widget(l));
        QCOMPARE(label->fontPixelHeight(), pixels);
        // A size of 0 or below gives the application's default font, not a zero-sized one.
        if (readBack == 0) {
            QCOMPARE(label->font().pixelSize(), QApplication::font().pixelSize());
            QCOMPARE(label->font().pointSizeF(), QApplication::font().pointSizeF());
            return;
        }
        QCOMPARE(label->font().pixelSize(), pixels);
        if (pixels < 8 || pixels > 300)
            return;  // too small for solid ink, or bigger than the label
        // What is drawn: a full block spans the font's whole line, as tall as a font
        // of that many pixels makes it.
        const QChar block(0x2588);
        // A 400×400 label is large enough for every size up to the 300 px limit above. The drawn
        // block is then compared with the height `QFontMetrics` gives a font of that pixel size.
        // For 97 px the allowed difference is 2 + 97 / 20 = 6 px.
        layer.writeNumber(l, Prop::Width, 400);
        layer.writeNumber(l, Prop::Height, 400);
        layer.writeNumber(l, Prop::TextColor, 0x0000FF);  // red
        layer.writeText(l, Prop::Caption, QString(block));
        const Ink ink = inkOf(label);
        QVERIFY2(ink.bottom >= 0, "no text drawn");
        QFont reference = label->font();
        reference.setPixelSize(pixels);
        const int expected = QFontMetrics(reference).boundingRect(block).height();
        const int height = ink.bottom - ink.top + 1;
        QVERIFY2(qAbs(height - expected) <= 2 + expected / 20,
                 qPrintable(QStringLiteral("block %1 px high, a %2 px font draws it %3 px high")
                                .arg(height)
                                .arg(pixels)
                                .arg(expected)));
    }

    void labelsAreOpaqueSingleLineAndClipped_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("hAlign");
        QTest::addColumn<int>("vAlign");
        QTest::addColumn<bool>("touchesLeft");
        QTest::addColumn<bool>("touchesRight");
        QTest::addColumn<QString>("rows");  // where the one line stands
        const QChar block(0x2588);          // a full block: ink to the edges of its cell
        const QString wide(40, block);
        const QString two(2, block);
        // Align values 0, 1 and 2 stand for near, centre and far. Forty blocks at 16 px are far
        // wider than the 120 px label, so a left-aligned line reaches both edges as well.
        QTest::newRow("wide, centred: cut on both sides")
            << wide << 1 << 1 << true << true << "middle";
        QTest::newRow("wide, left: cut on the right") << wide << 0 << 0 << true << true << "top";
        QTest::newRow("short, left") << two << 0 << 1 << true << false << "middle";
        QTest::newRow("short, right") << two << 2 << 2 << false << true << "bottom";
        QTest::newRow("a line break stays on one line")
            << QString(block) + "\n" + QString(block) << 1 << 0 << false << false << "top";
    }
    // A 12 pt font is the 16 px line the height check below allows for. `touchesRight` compares
    // with column 119, the last of the 120 written as the width.
    void labelsAreOpaqueSingleLineAndClipped() {
        QFETCH(QString, caption);
        QFETCH(int, hAlign);
        QFETCH(int, vAlign);
        QFETCH(bool, touchesLeft);
        QFETCH(bool, touchesRight);
        QFETCH(QString, rows);
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        const Ref l{kPopup, "l"};
        layer.writeNumber(l, Prop::Width, 120);
        layer.writeNumber(l, Prop::Height, 90);
        layer.writeNumber(l, Prop::FontSize, 12);
        layer.writeNumber(l, Prop::TextColor, 0x0000FF);  // red
        layer.writeNumber(l, Prop::BackColor, 0x00FF00);  // green, and never transparent
        layer.writeNumber(l, Prop::HAlign, hAlign);
        layer.writeNumber(l, Prop::VAlign, vAlign);
        layer.writeText(l, Prop::Caption, caption);
        auto* label = static_cast<ui::Label*>(layer.widget(l));
        const QImage img = label->grab().toImage();
        const Ink ink = inkOf(label);
        QVERIFY2(ink.right >= 0, "no text drawn");
        QCOMPARE(ink.left == 0, touchesLeft);
        QCOMPARE(ink.right == 119, touchesRight);
        const int height = ink.bottom - ink.top + 1;
        QVERIFY2(height < 30, qPrintable(QString::number(height)));  // one line of 16 px text
        if (rows == "top") QVERIFY(ink.top < 8);
        if (rows == "bottom") QVERIFY(ink.bottom > 80);
        // The corner checked is bottom-right, or top-right when the line stands at the bottom. In
        // every row that corner has no ink.
        if (rows == "middle") QVERIFY(ink.top > 20 && ink.bottom < 70);
        // Opaque: the corners not covered by text show the label's own background.
        QCOMPARE(img.pixelColor(img.width() - 1, rows == "bottom" ? 0 : img.height() - 1),
                 QColor(Qt::green));
    }

    void pointPixelConversionAtOtherResolutions_data() {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("pixels");
        // The conversion rounds points × dpi / 72. At 120 dpi, 73 pt gives 121.67, so 122 px; at
        // 72 dpi points and pixels are equal.
        QTest::newRow("72 dpi") << 72.0 << 13 << 13;
        QTest::newRow("96 dpi") << 96.0 << 73 << 97;
        QTest::newRow("120 dpi") << 120.0 << 73 << 122;
        QTest::newRow("144 dpi") << 144.0 << 360 << 720;
        QTest::newRow("96 dpi, 1 pt") << 96.0 << 1 << 1;
        QTest::newRow("144 dpi, capped") << 144.0 << 99999 << ui::kMaxFontPixels;
    }
    void pointPixelConversionAtOtherResolutions() {
        QFETCH(double, dpi);
        QFETCH(int, points);
        QFETCH(int, pixels);
        QCOMPARE(ui::pointsToPixels(points, dpi), pixels);
        // The reverse conversion is checked only below the cap: a capped size cannot give its
        // points back.
        if (pixels < ui::kMaxFontPixels) QCOMPARE(ui::pixelsToPoints(pixels, dpi), points);
    }

    void timerPeriodSemantics() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        const Ref t{kPopup, "t"};
        // A negative period reads back as 0, the value that stops the timer.
        layer.writeNumber(t, Prop::Period, -10);
        QCOMPARE(layer.readNumber(t, Prop::Period), 0);

        // Rewriting the same period must not restart the timer. A restarting timer
        // can tick only 60 ms or more after the last write, so a tick seen less than
        // 60 ms after a rewrite shows the timer kept its phase. Rewrites come about
        // every 25 ms; on a busy machine some come later and prove nothing.
        layer.writeNumber(t, Prop::Period, 60);
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        QElapsedTimer total;
        total.start();
        int keptPhase = 0;
        // The loop gives up after 30 s, so a machine too busy to show two kept-phase ticks fails
        // with the counts in its message instead of hanging.
        while (keptPhase < 2 && total.elapsed() < 30000) {
            const int before = g_ticks;
            QTest::qWait(25);
            if (g_ticks > before && sinceWrite.elapsed() < 60) ++keptPhase;
            layer.writeNumber(t, Prop::Period, 60);
            sinceWrite.restart();
        }
        QVERIFY2(keptPhase >= 2, qPrintable(QStringLiteral("%1 ticks, %2 within 60 ms of a rewrite")
                                                .arg(g_ticks)
                                                .arg(keptPhase)));

        // Period 0 stops the timer: no tick may come in the 100 ms after this write.
        layer.writeNumber(t, Prop::Period, 0);
        const int ticks = g_ticks;
        QTest::qWait(100);
        QCOMPARE(g_ticks, ticks);
    }

    void timerFirstTickComesOnePeriodAfterTheWrite() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        QElapsedTimer clock;
        qint64 firstTick = -1;
        g_onTick = [&] {
            if (firstTick < 0) firstTick = clock.elapsed();
        };
        clock.start();
        layer.writeNumber({kPopup, "t"}, Prop::Period, 80);
        QTRY_VERIFY(firstTick >= 0);
        // 79 rather than 80 ms, to allow for a clock that rounds the 80 ms interval down by a
        // millisecond.
        QVERIFY2(firstTick >= 79, qPrintable(QString::number(firstTick)));
    }

    void tabRunsFromLastStoredToFirst() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        QWidget* window = layer.widget({kMain, {}});
        window->activateWindow();
        // The first in Tab order (the last stored focusable control) has the focus.
        QTRY_COMPARE(QApplication::focusWidget(), layer.widget({kMain, "b"}));
        // Tab goes from b to e1, e2, e3, then wraps to b and on to e1. It passes over "skip" and
        // the label, which are not tab stops. Backtab from e1 then goes back to b.
        const QStringList expected = {"e1", "e2", "e3", "b", "e1"};
        for (const QString& name : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("b"));
    }

    // Neither Shift+ESC nor a key event flagged as an autorepeat closes the window. A release and
    // a press with the same timestamp (5000) are also taken as a repeat.
    void escClosesOnlyOnAFreshPressWithoutModifiers() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        QWidget* edit = layer.widget({kMain, "e2"});
        QTest::keyClick(edit, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(layer.isOpen(kMain));
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(edit, &repeat);
        QVERIFY(layer.isOpen(kMain));
        // A repeat as X11 sends it, a release and a press at one time, that Qt
        // failed to mark as one.
        for (const auto& [type, time] :
             {std::pair(QEvent::KeyRelease, 5000), std::pair(QEvent::KeyPress, 5000),
              std::pair(QEvent::KeyRelease, 5040)}) {
            QKeyEvent key(type, Qt::Key_Escape, Qt::NoModifier);
            key.setTimestamp(time);
            QApplication::sendEvent(edit, &key);
        }
        QVERIFY(layer.isOpen(kMain));
        // A press at another time than the last release is fresh.
        QTest::keyClick(edit, Qt::Key_Escape);
        // `isOpen` turns false at once, while the window object goes only when the event loop
        // deletes it.
        QVERIFY(!layer.isOpen(kMain));
        QTRY_VERIFY(!layer.exists(kMain));
    }

    void escDoesNothingWhereTheDesignSaysSo() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        QTest::keyClick(layer.widget({kPopup, {}}), Qt::Key_Escape);
        QVERIFY(layer.isOpen(kPopup));
    }

    // Return on the focused plain button and Enter in an edit box click nothing; only Space clicks
    // the button.
    void enterClicksNothing() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        auto* button = static_cast<QPushButton*>(layer.widget({kMain, "b"}));
        QSignalSpy clicks(button, &QPushButton::clicked);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(layer.widget({kMain, "e1"}), Qt::Key_Enter);
        QCOMPARE(clicks.count(), 0);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicks.count(), 1);
    }

    void enterRules_data() {
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<bool>("movesFocus");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("clicked");  // or the control that gets the focus
        // "focus:e2" means Enter moves the focus from e1 to the next control in Tab order and
        // clicks nothing.
        QTest::newRow("no default button: nothing") << false << false << "e1"
                                                    << "";
        QTest::newRow("a default button elsewhere is clicked") << true << false << "e1"
                                                               << "d";
        QTest::newRow("moving the focus") << false << true << "e1"
                                          << "focus:e2";
        QTest::newRow("a focused default button wins") << true << true << "d"
                                                       << "d";
    }
    // The default button "d" is inserted at index 3, between "skip" and "e1" in storage order.
    // Only "b" and "d" are connected, so `got` names whichever was clicked, or stays empty.
    void enterRules() {
        QFETCH(bool, withDefault);
        QFETCH(bool, movesFocus);
        QFETCH(QString, focused);
        QFETCH(QString, clicked);
        ui::WindowDesign design = mainDesign();
        design.enterMovesFocus = movesFocus;
        if (withDefault) {
            ui::ButtonSettings b;
            b.caption = QStringLiteral("default");
            b.isDefault = true;
            design.components.insert(design.components.begin() + 3,
                                     {.name = QStringLiteral("d"),
                                      .place = QRect(200, 100, 60, 30),
                                      .settings = b,
                                      .handler = [] {}});
        }
        Layer& layer = Layer::instance();
        layer.setDesign(kMain, design);
        layer.load(kMain, false);
        QWidget* window = layer.widget({kMain, {}});
        // The window is made active so that the `setFocus` below takes effect and the key goes to
        // the focused control.
        QApplication::setActiveWindow(window);
        QString got;
        for (const char* name : {"b", "d"}) {
            if (auto* button = qobject_cast<QPushButton*>(layer.widget({kMain, name}))) {
                connect(button, &QPushButton::clicked, this, [&got, name] { got = name; });
            }
        }
        layer.widget({kMain, focused})->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (clicked.startsWith("focus:")) {
            QCOMPARE(QApplication::focusWidget()->objectName(), clicked.mid(6));
            QCOMPARE(got, QString());
        } else {
            QCOMPARE(got, clicked);
        }
    }

    // A close of the frame, as a window manager sends it, takes the same path as `destroy`: closed
    // at once, deleted later.
    void closingTheFrameGoesThroughDestroy() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        layer.widget({kMain, {}})->close();
        QVERIFY(!layer.isOpen(kMain));
        QTRY_VERIFY(!layer.exists(kMain));
    }

    // 500 writes, each followed by a queued read of the caption. All are queued while the UI
    // thread spins without an event loop. Once events run, each read sees the caption written just
    // before it, so writes and queued calls land in one common order.
    void workerWritesLandInOrderWithoutBlockingTheWorker() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        QStringList seen;
        auto* label = static_cast<ui::Label*>(layer.widget({kPopup, "l"}));
        std::atomic<bool> done{false};
        // The UI thread is busy (not in the event loop) while the worker writes.
        const auto handle = services::startThread([&] {
            for (int i = 0; i < 500; ++i) {
                Layer::instance().writeText({kPopup, "l"}, Prop::Caption, QString::number(i));
                Layer::instance().runOnUiThread([&seen, label] { seen << label->caption(); });
            }
            done = true;
        });
        QVERIFY(handle != 0);
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 5000) std::this_thread::yield();
        QVERIFY(done);  // it finished without the UI thread taking a single event
        QCOMPARE(seen.size(), 0);
        QTRY_COMPARE(seen.size(), 500);
        for (int i = 0; i < 500; ++i) QCOMPARE(seen[i], QString::number(i));
        services::endThread(handle);
    }

    // The worker's first write is still queued when `endThread` comes. Ending the worker drops it,
    // so the caption stays the design's 活动名称. The wake also cuts the 60 s wait short, so the
    // "later" write never comes either.
    void endingAWorkerDropsItsPendingWrites() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        std::atomic<bool> wrote{false};
        const auto handle = services::startThread([&] {
            Layer::instance().writeText({kPopup, "l"}, Prop::Caption, QStringLiteral("late"));
            wrote = true;
            services::waitMs(60000);  // ended long before this runs out
            Layer::instance().writeText({kPopup, "l"}, Prop::Caption, QStringLiteral("later"));
        });
        // Wait without taking events, so the write is still queued when the end comes.
        QElapsedTimer clock;
        clock.start();
        while (!wrote && clock.elapsed() < 5000) std::this_thread::yield();
        QVERIFY(wrote);
        clock.restart();
        layer.endThread(handle);
        QVERIFY(clock.elapsed() < 30000);  // woken, not the 60 s wait slept out
        QTest::qWait(20);
        QCOMPARE(layer.readText({kPopup, "l"}, Prop::Caption), QStringLiteral("活动名称"));
        // Ending a handle that was already ended, or the handle 0, does nothing.
        layer.endThread(handle);  // a second end is ignored
        layer.endThread(0);
    }

    void endingAFinishedWorkerAppliesItsCompletedRun() {
        Layer& layer = Layer::instance();
        layer.load(kPopup, false);
        const auto handle = services::startThread([] {
            Layer::instance().writeText({kPopup, "l"}, Prop::Caption, QStringLiteral("done"));
        });
        // Waits until the worker has returned, so `endThread` meets a finished thread.
        QTRY_COMPARE(services::liveThreadCount(), 0);
        // Its write is still queued; ending the finished worker applies it before
        // returning, so whatever the caller writes next comes last.
        layer.endThread(handle);
        QCOMPARE(layer.readText({kPopup, "l"}, Prop::Caption), QStringLiteral("done"));
    }

    void exitRoutinesRunOnceInOrderWithoutDuplicates() {
        // `static`, because the lambdas must be captureless for unary + to turn them into the
        // function pointers `registerExitRoutine` takes.
        static QStringList calls;
        calls.clear();
        auto a = [] { calls << "a"; };
        auto b = [] { calls << "b"; };
        ui::registerExitRoutine(+a);
        ui::registerExitRoutine(+b);
        // Registering `a` a second time is ignored: the count stays 2, and `a` runs once, in the
        // place of its first registration.
        ui::registerExitRoutine(+a);
        QCOMPARE(ui::exitRoutineCount(), 2);
        ui::runExitRoutines();
        QCOMPARE(calls, QStringList({"a", "b"}));
        // Running the routines again calls nothing more.
        ui::runExitRoutines();
        QCOMPARE(calls.size(), 2);
    }

    // Each kind's own properties, written through the layer and read back from it.
    void propertiesOfEachKind_data() {
        QTest::addColumn<QString>("component");
        QTest::addColumn<int>("prop");
        QTest::addColumn<QVariant>("written");  // a QString goes through the text calls
        QTest::addColumn<QVariant>("read");
        auto row = [](const char* tag, const char* component, Prop prop, QVariant written,
                      QVariant read) {
            QTest::newRow(tag) << QString::fromLatin1(component) << int(prop) << written << read;
        };
        const QVariant text = QStringLiteral("文字");
        row("label caption", "label", Prop::Caption, text, text);
        row("label text colour", "label", Prop::TextColor, qint64(0x123456), qint64(0x123456));
        row("label back colour", "label", Prop::BackColor, qint64(0x654321), qint64(0x654321));
        row("label right-aligned", "label", Prop::HAlign, qint64(2), qint64(2));
        // Alignment is clamped to 0–2: 7 reads back as 2 and −1 as 0.
        row("label aligned beyond the far edge", "label", Prop::HAlign, qint64(7), qint64(2));
        row("label aligned before the near edge", "label", Prop::HAlign, qint64(-1), qint64(0));
        row("label at the bottom", "label", Prop::VAlign, qint64(2), qint64(2));
        row("timer period", "timer", Prop::Period, qint64(250), qint64(250));
        row("timer negative period", "timer", Prop::Period, qint64(-5), qint64(0));
        row("edit box content", "edit", Prop::Content, text, text);
        row("combo box entry", "combo", Prop::Text, QVariant(QStringLiteral("二")),
            QVariant(QStringLiteral("二")));
        // An entry the combo does not hold leaves its current entry, 一, in place.
        row("combo box entry it does not hold", "combo", Prop::Text, QVariant(QStringLiteral("三")),
            QVariant(QStringLiteral("一")));
        row("colour picker", "picker", Prop::CurrentColor, qint64(0x00FF00), qint64(0x00FF00));
        row("button caption", "button", Prop::Caption, text, text);
    }
    void propertiesOfEachKind() {
        QFETCH(QString, component);
        QFETCH(int, prop);
        QFETCH(QVariant, written);
        QFETCH(QVariant, read);
        Layer& layer = Layer::instance();
        // The kinds design is set here, not in `init`, because only this case loads it.
        layer.setDesign(kKinds, kindsDesign());
        QVERIFY(layer.load(kKinds, false));
        const Ref ref{kKinds, component};
        const auto p = static_cast<Prop>(prop);
        if (written.typeId() == QMetaType::QString) {
            layer.writeText(ref, p, written.toString());
            QCOMPARE(layer.readText(ref, p), read.toString());
        } else {
            layer.writeNumber(ref, p, written.toLongLong());
            QCOMPARE(layer.readNumber(ref, p), read.toLongLong());
        }
    }

    // An empty text reads back as a null QString, both from an edit box never written and from a
    // label caption written as "".
    void emptyTextReadsAsAbsent() {
        Layer& layer = Layer::instance();
        layer.load(kMain, false);
        QVERIFY(layer.readText({kMain, "e1"}, Prop::Content).isNull());
        layer.writeText({kMain, "l"}, Prop::Caption, QString(""));
        QVERIFY(layer.readText({kMain, "l"}, Prop::Caption).isNull());
    }
};

// QTEST_MAIN creates a QApplication, which the widgets in these cases need.
QTEST_MAIN(LayerTest)
#include "test_layer.moc"
