// A label moved sideways on X11 hands its picture to the X server, which draws it
// at each new place. What the screen shows must stay exactly what the label would
// paint itself: each case grabs the label's rows across its window from the X
// server and compares them, pixel by pixel, with the window's colour and a fresh
// drawing of the label at its place.
#include "ui/widgets/label.h"

#include "../support/label_pixels.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

#include "../support/x11_test.h"  // last: it brings in Xlib

using namespace fc;
using ui::Align;
using ui::Label;

Q_DECLARE_METATYPE(std::function<void(Label&)>)

namespace {

using fc::test::differingPixels;
using fc::test::qtAlign;
using Change = std::function<void(Label&)>;

constexpr QColor kWindowColour{0x20, 0x30, 0x40};

// The label's rows across its parent as they should look: the parent's colour, and
// the label's picture, drawn from scratch, at its place.
QImage expectedRows(const Label& label) {
    QImage picture(label.size(), QImage::Format_RGB32);
    picture.fill(ui::toQColor(label.backColor()));
    QPainter pp(&picture);
    pp.setPen(ui::toQColor(label.textColor()));
    pp.setFont(label.font());
    pp.drawText(picture.rect(),
                static_cast<int>(qtAlign(label.hAlign(), label.vAlign())) | Qt::TextSingleLine,
                label.caption());
    pp.end();
    const QWidget* parent = label.parentWidget();
    QImage image(parent->width(), label.height(), QImage::Format_RGB32);
    image.fill(parent->palette().color(QPalette::Window));
    QPainter p(&image);
    p.drawImage(label.x(), 0, picture);
    return image;
}

// The same rows as the X server shows them, once everything asked has been done.
QImage rowsOnScreen(const Label& label) {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QWidget* window = label.window();
    const QPoint at = label.parentWidget()->mapTo(window, QPoint(0, label.y()));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), label.parentWidget()->width(), label.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

#define COMPARE_ROWS(label)                                                                      \
    do {                                                                                         \
        const QImage shown = rowsOnScreen(label);                                                \
        const QImage wanted = expectedRows(label);                                               \
        const int differing = differingPixels(shown, wanted);                                    \
        if (differing != 0) {                                                                    \
            shown.save(QStringLiteral("moving-picture-shown.png"));                              \
            wanted.save(QStringLiteral("moving-picture-wanted.png"));                            \
        }                                                                                        \
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ at x %2 (saved as " \
                                                           "moving-picture-shown/wanted.png)")   \
                                                .arg(differing)                                  \
                                                .arg((label).x())));                             \
    } while (false)

// Messages Qt's xcb platform prints for errors the X server sent back.
QStringList xErrors;
QtMessageHandler previousHandler = nullptr;
void catchXErrors(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("XCB error"))) xErrors.append(text);
    previousHandler(type, context, text);
}

// A window of the label's, with its colour, and the label in it.
struct Scene {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Label* label = nullptr;

    explicit Scene(QSize size = {800, 300}) {
        window->setWindowFlag(Qt::FramelessWindowHint);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, kWindowColour);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
        window->setGeometry(QRect(QPoint(40, 40), size));
        ui::LabelSettings s;
        s.caption = QStringLiteral("年度大会 Annual");
        s.fontSizePt = 40;
        s.textColor = 0x0000FF;  // red, as stored (0x00BBGGRR)
        s.backColor = 0x000000;
        s.hAlign = Align::Near;
        s.vAlign = Align::Center;
        label = new Label(s, window.get());
        label->setGeometry(size.width(), 20, 420, 90);
    }
    bool show() {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Sideways, as the scrolling title moves.
    void moveTo(int x) { label->place(QRect(QPoint(x, label->y()), label->size())); }
};

}  // namespace

class TestMovingPicture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        FC_SKIP_WITHOUT_X11();
        previousHandler = qInstallMessageHandler(catchXErrors);
    }
    void init() { xErrors.clear(); }
    void cleanup() { QVERIFY2(xErrors.isEmpty(), qPrintable(xErrors.join(u'\n'))); }

    // Where a move lands: coming in at the right, inside, half out at the left.
    void showsItAtEveryPlace() {
        Scene scene;
        QVERIFY(scene.show());
        for (const int x : {799, 700, 380, 0, -1, -300, -419}) {
            scene.moveTo(x);
            QVERIFY(scene.label->textSurface().handedOver());
            COMPARE_ROWS(*scene.label);
        }
        // Step by step, as the title moves: each move leaves no trace behind.
        for (int i = 0; i < 30; ++i) scene.moveTo(scene.label->x() + 1);
        COMPARE_ROWS(*scene.label);
        QCOMPARE(scene.label->x(), -419 + 30);
    }

    // A band many times wider than its window is drawn in parts as it comes into
    // view: each part joins the last without a seam or a gap.
    void showsAWideBandPartByPart() {
        Scene scene;
        scene.label->setCaption(QStringLiteral("年度大会 Annual 🎉 ").repeated(12));
        scene.label->place(QRect(QPoint(799, 20), QSize(5000, 90)));
        QVERIFY(scene.show());
        for (int x = 798; x > -5000; x -= 137) {
            scene.moveTo(x);
            QVERIFY(scene.label->textSurface().handedOver());
            COMPARE_ROWS(*scene.label);
        }
    }

    void showsTheNewPicture_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("keptHandedOver");
        const auto row = [](const char* name, bool kept, Change c) {
            QTest::newRow(name) << std::move(c) << kept;
        };
        row("caption", true, [](Label& l) { l.setCaption(QStringLiteral("活动")); });
        row("colour emoji caption", true, [](Label& l) { l.setCaption(QStringLiteral("🎉🚀🔥✨🎤")); });
        row("mixed scripts caption", true,
            [](Label& l) { l.setCaption(QStringLiteral("时间 Time 🎉 وقت")); });
        row("empty caption", true, [](Label& l) { l.setCaption(QString()); });
        row("text colour", true, [](Label& l) { l.setTextColor(0x00FFFF); });
        row("background colour", true, [](Label& l) { l.setBackColor(0x404040); });
        row("font size", true, [](Label& l) { l.setFontSizePoints(l.fontSizePoints() + 9); });
        row("alignment", true, [](Label& l) { l.setHAlign(Align::Far); });
        row("font", true, [](Label& l) {
            QFont f = l.font();
            f.setItalic(true);
            l.setFont(f);
        });
        row("caption, colour and size at once", true, [](Label& l) {
            l.setCaption(QStringLiteral("00:07"));
            l.setTextColor(0xFF0000);
            l.setFontSizePoints(20);
        });
        row("window's colour", true, [](Label& l) {
            QPalette pal = l.parentWidget()->palette();
            pal.setColor(QPalette::Window, QColor(0x50, 0x10, 0x10));
            l.parentWidget()->setPalette(pal);
        });
        row("window wider", true, [](Label& l) { l.window()->resize(900, 300); });
        row("window narrower", true, [](Label& l) { l.window()->resize(500, 300); });
        // Any other change of place or size: painted by the label itself again.
        row("taller", false, [](Label& l) { l.place(QRect(l.pos(), QSize(l.width(), 120))); });
        row("wider", false, [](Label& l) { l.place(QRect(l.pos(), QSize(500, l.height()))); });
        row("lower", false, [](Label& l) { l.place(QRect(l.pos() + QPoint(0, 30), l.size())); });
    }
    void showsTheNewPicture() {
        QFETCH(Change, change);
        QFETCH(bool, keptHandedOver);
        Scene scene;
        QVERIFY(scene.show());
        scene.moveTo(300);
        QVERIFY(scene.label->textSurface().handedOver());
        COMPARE_ROWS(*scene.label);
        change(*scene.label);
        // Moves keep going meanwhile; a label taken back is handed over again by them.
        QTRY_VERIFY(scene.window->isVisible());
        COMPARE_ROWS(*scene.label);
        QCOMPARE(scene.label->textSurface().handedOver(), keptHandedOver);
        scene.moveTo(scene.label->x() - 1);
        QVERIFY(scene.label->textSurface().handedOver());
        COMPARE_ROWS(*scene.label);
        scene.moveTo(scene.label->x() - 150);
        COMPARE_ROWS(*scene.label);
    }

    // What another window covered comes back without a move.
    void repairsWhatWasCovered() {
        Scene scene;
        QVERIFY(scene.show());
        scene.moveTo(200);
        QWidget cover;
        cover.setWindowFlag(Qt::FramelessWindowHint);
        cover.setGeometry(QRect(scene.window->mapToGlobal(QPoint(150, 0)), QSize(300, 200)));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        cover.hide();
        QTest::qWait(100);  // the server's Expose reaches the program
        COMPARE_ROWS(*scene.label);
    }

    // Other widgets in the label's rows.
    void sharesItsRowsOnlyWhereNothingChanges_data() {
        QTest::addColumn<QRect>("other");
        QTest::addColumn<ui::Color>("otherBack");
        QTest::addColumn<bool>("stackedAbove");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<int>("labelPt");
        // The label spans rows 20..109; the window is 800 wide.
        QTest::newRow("beside it in the middle rows")
            << QRect(10, 40, 100, 30) << ui::Color(0x000000) << false << false << 40;
        QTest::newRow("below it, across its last rows, plain, in the window's colour")
            << QRect(0, 106, 800, 100) << ui::Color(0x403020) << false << true << 40;
        QTest::newRow("below it, across its last rows, another colour")
            << QRect(0, 106, 800, 100) << ui::Color(0x000080) << false << false << 40;
        QTest::newRow("above it, across its last rows from side to side")
            << QRect(0, 106, 800, 100) << ui::Color(0x000080) << true << true << 40;
        QTest::newRow("above it, across its first rows, not from side to side")
            << QRect(2, 0, 798, 24) << ui::Color(0x000080) << true << true << 40;
        // Big text inks the shared rows: the strip keeps them, over a plain sibling.
        QTest::newRow("below it, plain, in the window's colour, the label's ink in the shared rows")
            << QRect(0, 106, 800, 100) << ui::Color(0x403020) << false << true << 100;
        QTest::newRow("below it, another colour, the label's ink in the shared rows")
            << QRect(0, 106, 800, 100) << ui::Color(0x000080) << false << false << 100;
        QTest::newRow("above it, across its last rows, the label's ink in the shared rows")
            << QRect(0, 106, 800, 100) << ui::Color(0x000080) << true << true << 100;
    }
    void sharesItsRowsOnlyWhereNothingChanges() {
        QFETCH(QRect, other);
        QFETCH(ui::Color, otherBack);
        QFETCH(bool, stackedAbove);
        QFETCH(bool, handedOver);
        QFETCH(int, labelPt);
        Scene scene;
        // The title's way: its background is the window's colour.
        scene.label->setBackColor(0x403020);
        scene.label->setFontSizePoints(labelPt);
        // Whether the label's ink reaches the rows it shares (86..89 in the label).
        QCOMPARE(scene.label->textSurface().plainIn(QRect(0, 86, 420, 4)), labelPt == 40);
        ui::LabelSettings s;
        s.caption = QStringLiteral("88");
        s.fontSizePt = 30;
        s.backColor = otherBack;
        s.textColor = 0xFFFFFF;
        s.vAlign = Align::Center;
        auto* sibling = new Label(s, scene.window.get());
        sibling->setGeometry(other);
        (stackedAbove ? sibling->raise() : sibling->lower());
        QVERIFY(scene.show());
        scene.moveTo(300);
        QCOMPARE(scene.label->textSurface().handedOver(), handedOver);
        // The whole window as it would be with the label painting itself.
        QCoreApplication::processEvents();
        const QImage shown = scene.window->screen()
                                 ->grabWindow(scene.window->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        scene.label->place(QRect(scene.label->pos(), scene.label->size() + QSize(0, 1)));
        scene.label->place(QRect(scene.label->pos(), scene.label->size() - QSize(0, 1)));
        QVERIFY(!scene.label->textSurface().handedOver());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage painted = scene.window->screen()
                                   ->grabWindow(scene.window->winId())
                                   .toImage()
                                   .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(differingPixels(shown, painted), 0);
    }

    // A screen reader finds the label where it is shown.
    void staysVisibleToScreenReaders() {
        Scene scene;
        QVERIFY(scene.show());
        scene.moveTo(250);
        QVERIFY(scene.label->textSurface().handedOver());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(scene.label);
        QVERIFY(a != nullptr);
        QVERIFY(!a->state().invisible);
        QCOMPARE(a->rect(), QRect(scene.label->mapToGlobal(QPoint(0, 0)), scene.label->size()));
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("年度大会 Annual"));
    }

    // Gone with its window, or before it, without an error from the server.
    void endsCleanly() {
        {
            Scene scene;
            QVERIFY(scene.show());
            scene.moveTo(100);
            QVERIFY(scene.label->textSurface().handedOver());
        }
        Scene scene;
        QVERIFY(scene.show());
        scene.moveTo(100);
        delete scene.label;
        QCoreApplication::processEvents();
        scene.window.reset();
        // Any error the server sends comes back with the answer to this.
        QWidget probe;
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
    }
};

FC_X11_TEST_MAIN(TestMovingPicture)

#include "test_moving_picture.moc"
