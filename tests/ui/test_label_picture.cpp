// A label shows exactly the picture a direct drawing of its caption gives, after
// any change: big text is kept as coverage and recoloured, and only the changed
// part of the label is repainted, so a stale cache or a missed part would show.
// Each case grabs what reached the screen and compares it, pixel by pixel, with
// a fresh drawing of the same caption, font, size, alignment and colours.
#include "ui/textmask.h"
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

    // Captions drawn one after another into one mask give, each, the picture a
    // direct drawing gives: glyphs kept from earlier captions are copied only
    // where they land on the same place and no neighbour shares their pixels.
    void keptGlyphsGiveTheDirectPicture_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("captions");
        const QStringList countdown = {"00:09",  "00:08",  "00:07", "00:09", "00:00",
                                       "-00:01", "-00:10", "00:59", "01:00", "00:08"};
        const QStringList unrelated = {"12:34",    "56:78", "90:12", "-8",     "",
                                       "88:88:88", "1",     "12:34", "时间到", "12:34"};
        const int center = int(Qt::AlignCenter | Qt::TextSingleLine);
        const int corner = int(Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine);
        QTest::newRow("sans, countdown")
            << "DejaVu Sans" << 120 << false << false << 0 << center << countdown;
        QTest::newRow("sans, unrelated captions")
            << "DejaVu Sans" << 120 << false << false << 0 << center << unrelated;
        QTest::newRow("sans bold, odd size, corner")
            << "DejaVu Sans" << 97 << true << false << 0 << corner << countdown;
        QTest::newRow("condensed bold, glyphs close")
            << "DejaVu Sans Condensed" << 150 << true << false << 0 << center << countdown;
        QTest::newRow("serif italic")
            << "DejaVu Serif" << 131 << false << true << 0 << center << countdown;
        // Glyphs drawn into each other's pixels: their shared edges come from the
        // whole caption's drawing.
        QTest::newRow("glyphs closer than their ink")
            << "DejaVu Sans" << 120 << true << false << -18 << center << countdown;
        QTest::newRow("italic glyphs touching")
            << "DejaVu Serif" << 131 << true << true << -9 << center << unrelated;
        QTest::newRow("mono, smallest kept size")
            << "DejaVu Sans Mono" << 64 << false << false << 0 << center << unrelated;
        QTest::newRow("narrow, cut at the edges")
            << "Nimbus Sans Narrow" << 260 << false << false << 0 << center << unrelated;
        QTest::newRow("roman, left")
            << "Nimbus Roman" << 111 << false << false << 0
            << int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine) << unrelated;
    }

    void keptGlyphsGiveTheDirectPicture() {
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(int, spacing);
        QFETCH(int, flags);
        QFETCH(QStringList, captions);
        QFont font(family);
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        font.setItalic(italic);
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        // Not a whole number of pixels wide or high: the line starts between pixels.
        const QSize size(641, 243);
        const QColor flash(0xF0, 0x30, 0x20);
        const QColor steady(0x30, 0xE0, 0x90);
        const QColor back(0x10, 0x20, 0x50);
        ui::TextMask mask;
        // Twice through: the second time finds every glyph kept.
        for (int round = 0; round < 2; ++round) {
            for (const QString& caption : captions) {
                mask.renderText(size, font, flags, caption);
                // Each caption in both colours of a flash, as a flash recolours it.
                for (const QColor& text : {flash, steady}) {
                    QImage expected(size, QImage::Format_RGB32);
                    expected.fill(back);
                    {
                        QPainter p(&expected);
                        p.setPen(text);
                        p.setFont(font);
                        p.drawText(QRect(QPoint(0, 0), size), flags, caption);
                    }
                    QImage shown(size, QImage::Format_RGB32);
                    shown.fill(back);
                    if (!mask.ink().isEmpty()) {
                        QPainter p(&shown);
                        p.drawImage(mask.ink().topLeft(), mask.colored(text.rgb(), back.rgb()));
                    }
                    const int differing = differingPixels(shown, expected);
                    if (differing != 0) qWarning() << "caption" << caption << "round" << round;
                    QCOMPARE(differing, 0);
                }
            }
        }
    }

    // Where the ink is expected only speeds the mask up: ink beyond that area, or
    // none expected at all, still ends up in it.
    void maskFindsAllTheInk_data() {
        QTest::addColumn<QRect>("likelyInk");
        QTest::newRow("none expected") << QRect();
        QTest::newRow("a corner") << QRect(0, 0, 10, 10);
        QTest::newRow("the left half") << QRect(0, 0, 300, 200);
        QTest::newRow("the middle rows") << QRect(0, 90, 600, 20);
        QTest::newRow("everything") << QRect(0, 0, 600, 200);
    }

    void maskFindsAllTheInk() {
        QFETCH(QRect, likelyInk);
        const QSize size(600, 200);
        QFont font = QApplication::font();
        font.setPixelSize(120);
        const auto drawText = [&](QPainter& p) {
            p.setFont(font);
            p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine,
                       QStringLiteral("12:34"));
        };
        const QColor text(0x20, 0xC0, 0x60);
        const QColor back(0x30, 0x10, 0x90);
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(back);
        {
            QPainter p(&expected);
            p.setPen(text);
            drawText(p);
        }
        ui::TextMask mask;
        mask.render(size, likelyInk, drawText);
        QVERIFY(!mask.ink().isEmpty());
        QImage shown(size, QImage::Format_RGB32);
        shown.fill(back);
        {
            QPainter p(&shown);
            p.drawImage(mask.ink().topLeft(), mask.colored(text.rgb(), back.rgb()));
        }
        QCOMPARE(differingPixels(shown, expected), 0);
    }
};

QTEST_MAIN(TestLabelPicture)
#include "test_label_picture.moc"
