// A label shows exactly the picture a direct drawing of its caption gives, after
// any change: big text is kept as coverage and recoloured, and only the changed
// part of the label is repainted, so a stale cache or a missed part would show.
// Each case grabs what reached the screen and compares it, pixel by pixel, with
// a fresh drawing of the same caption, font, size, alignment and colours.
#include "ui/widgets/label.h"

#include "../support/label_pixels.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>

using namespace fc;
using ui::Align;
using ui::Label;

Q_DECLARE_METATYPE(std::function<void(Label&)>)

namespace {

using fc::test::differingPixels;
using fc::test::qtAlign;
using Change = std::function<void(Label&)>;

// Colour glyphs are pictures of their own, not ink in the pen's colour; the mixed
// caption takes its CJK glyphs from a fallback face and joins its Arabic letters.
const QString kEmoji = QStringLiteral("🎉🚀🔥✨🎤");
const QString kMixedScripts = QStringLiteral("时间 Time 🎉 وقت");

// The label's picture drawn from scratch, as an uncached label would draw it.
QImage reference(const Label& label) {
    const qreal dpr = label.devicePixelRatioF();
    QImage image(label.size() * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.fillRect(label.rect(), ui::toQColor(label.backColor()));
    p.setPen(ui::toQColor(label.textColor()));
    p.setFont(label.font());
    p.drawText(label.rect(),
               static_cast<int>(qtAlign(label.hAlign(), label.vAlign())) | Qt::TextSingleLine,
               label.caption());
    return image;
}

// What the screen shows of the label, once its pending paints are done.
QImage onScreen(Label& label) {
    QWidget* window = label.window();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (label.devicePixelRatioF() != 1.0) {
        // This platform's screen shots do not scale: the label paints itself instead.
        return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QRect part = label.geometry();
    return shot.toImage().copy(part).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class TestLabelPicture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Without it the emoji rows would compare empty boxes.
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")),
                 "the colour emoji font (fonts-noto-color-emoji) is not installed");
    }

    void showsTheNewPicture_data() {
        QTest::addColumn<int>("fontPt");
        QTest::addColumn<bool>("flashing");
        QTest::addColumn<Change>("change");
        QByteArray prefix;
        int pt = 0;
        bool flashing = false;
        const auto row = [&](const char* name, Change c) {
            QTest::newRow(prefix + name) << pt << flashing << std::move(c);
        };
        const Change caption = [](Label& l) { l.setCaption(QStringLiteral("00:08")); };
        // Big text is drawn directly until its colour changes, then through the
        // coverage; small text always directly.
        for (const auto& [points, flash] :
             {std::pair{90, false}, std::pair{90, true}, std::pair{24, false}}) {
            pt = points;
            flashing = flash;
            prefix = pt == 90 ? (flashing ? "big flashing, " : "big, ") : "small, ";
            row("caption", caption);
            row("longer caption", [](Label& l) { l.setCaption(QStringLiteral("100:00")); });
            row("shorter caption", [](Label& l) { l.setCaption(QStringLiteral("9")); });
            row("empty caption", [](Label& l) { l.setCaption(QString()); });
            row("Chinese caption", [](Label& l) { l.setCaption(QStringLiteral("时间到")); });
            row("caption wider than the label",
                [](Label& l) { l.setCaption(QStringLiteral("88:88:88:88:88:88:88")); });
            row("colour emoji caption", [](Label& l) { l.setCaption(kEmoji); });
            row("mixed scripts caption", [](Label& l) { l.setCaption(kMixedScripts); });
            row("colour emoji caption, then text colour", [](Label& l) {
                l.setCaption(kEmoji);
                QCoreApplication::processEvents();
                l.setTextColor(0x00FFFF);
            });
            row("text colour", [](Label& l) { l.setTextColor(0x00FFFF); });
            row("text colour twice, back again", [](Label& l) {
                l.setTextColor(0x00FFFF);
                QCoreApplication::processEvents();
                l.setTextColor(0x0000FF);
            });
            row("caption and colour at once", [](Label& l) {
                l.setCaption(QStringLiteral("00:07"));
                l.setTextColor(0x00FFFF);
            });
            row("background colour", [](Label& l) { l.setBackColor(0x404040); });
            row("size", [](Label& l) { l.resize(500, 220); });
            row("font size", [](Label& l) { l.setFontSizePoints(l.fontSizePoints() + 7); });
            row("alignment", [](Label& l) {
                l.setHAlign(Align::Far);
                l.setVAlign(Align::Near);
            });
            row("font", [](Label& l) {
                QFont f = l.font();
                f.setItalic(true);
                l.setFont(f);
            });
            row("moved to another screen", [](Label& l) {
                const QList<QScreen*> screens = QGuiApplication::screens();
                QVERIFY(screens.size() > 1);
                QWidget* w = l.window();
                w->windowHandle()->setScreen(screens.at(1));
                w->move(screens.at(1)->geometry().topLeft() + QPoint(10, 10));
                QTRY_COMPARE(w->screen(), screens.at(1));
            });
        }
    }

    void showsTheNewPicture() {
        QFETCH(int, fontPt);
        QFETCH(bool, flashing);
        QFETCH(Change, change);
        QWidget window;
        window.resize(800, 300);
        ui::LabelSettings s;
        s.caption = QStringLiteral("00:09");
        s.fontSizePt = fontPt;
        s.textColor = 0x0000FF;
        s.backColor = 0xE0E0E0;
        s.hAlign = Align::Center;
        s.vAlign = Align::Center;
        Label label(s, &window);
        label.setGeometry(20, 10, 760, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(differingPixels(onScreen(label), reference(label)), 0);
        if (flashing) {
            // A new time, then the colour changes: the next change finds the
            // coverage in use, as in the final seconds.
            label.setCaption(QStringLiteral("00:10"));
            QCOMPARE(differingPixels(onScreen(label), reference(label)), 0);
            label.setTextColor(0x00FF00);
            QCOMPARE(differingPixels(onScreen(label), reference(label)), 0);
        }
        change(label);
        if (QTest::currentTestFailed()) return;
        const QImage shown = onScreen(label);
        const QImage expected = reference(label);
        if (differingPixels(shown, expected) != 0) {
            shown.save(QStringLiteral("label-shown.png"));
            expected.save(QStringLiteral("label-expected.png"));
        }
        QCOMPARE(differingPixels(shown, expected), 0);
        // A repaint with nothing changed (the label uncovered) gives it again.
        label.update();
        QCOMPARE(differingPixels(onScreen(label), expected), 0);
    }
};

QTEST_MAIN(TestLabelPicture)
#include "test_label_picture.moc"
