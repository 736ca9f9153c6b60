// Text kept as coverage and recoloured gives, pixel for pixel, what a direct
// drawing gives; glyphs kept from earlier captions are reused only where the
// caption's glyphs can be placed one by one, and the placement says why not.
#include "ui/text/glyphplacement.h"
#include "ui/text/textmask.h"

#include "../../support/font_fallback.h"
#include "../../support/label_pixels.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QPainter>
#include <QTest>

using namespace fc;
using fc::test::differingPixels;
using ui::GlyphDecline;

Q_DECLARE_METATYPE(fc::ui::GlyphDecline)

namespace {

// What a direct drawing of the caption in TEXT on BACK gives.
QImage directDrawing(QSize size, const QFont& font, int flags, const QString& caption,
                     const QColor& text, const QColor& back) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(back);
    QPainter p(&image);
    p.setPen(text);
    p.setFont(font);
    p.drawText(QRect(QPoint(0, 0), size), flags, caption);
    return image;
}

// What the mask shows, recoloured to TEXT on BACK.
QImage maskShown(ui::TextMask& mask, QSize size, const QColor& text, const QColor& back) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(back);
    if (!mask.ink().isEmpty()) {
        QPainter p(&image);
        p.drawImage(mask.ink().topLeft(), mask.colored(text.rgb(), back.rgb()));
    }
    return image;
}

}  // namespace

class TestTextMask : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")),
                 "the colour emoji font (fonts-noto-color-emoji) is not installed");
    }

    // When a caption's glyphs cannot be placed one by one, and what the mask
    // then does: the whole caption drawn, still the direct drawing's pixels.
    void glyphPlacementDeclines_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("decoration");  // 1 underline, 2 strike-out, 3 overline
        QTest::addColumn<GlyphDecline>("declined");
        const QString sans = QStringLiteral("DejaVu Sans");
        QTest::newRow("digits") << sans << "00:09" << 0 << GlyphDecline::None;
        QTest::newRow("one fallback face for all") << sans << "时间到" << 0 << GlyphDecline::None;
        QTest::newRow("underline") << sans << "00:09" << 1 << GlyphDecline::Decoration;
        QTest::newRow("strike-out") << sans << "00:09" << 2 << GlyphDecline::Decoration;
        QTest::newRow("overline") << sans << "00:09" << 3 << GlyphDecline::Decoration;
        QTest::newRow("fallback face beside the font's own")
            << QStringLiteral("Nimbus Sans") << QStringLiteral("12Ⅻ") << 0
            << GlyphDecline::FallbackFace;
        QTest::newRow("several runs: directions mixed")
            << sans << QStringLiteral("Time وقت") << 0 << GlyphDecline::SeveralRuns;
        QTest::newRow("several runs: scripts mixed")
            << sans << QStringLiteral("Time Ωμέγα") << 0 << GlyphDecline::SeveralRuns;
        QTest::newRow("fallback face for another script")
            << sans << QStringLiteral("时间 Time") << 0 << GlyphDecline::FallbackFace;
        QTest::newRow("colour glyphs")
            << sans << QStringLiteral("🎉🚀🔥") << 0 << GlyphDecline::ColorGlyphs;
        // Glyphs placed, but pressed into each other's pixels.
        QTest::newRow("overlapping glyphs") << sans << "00:09" << -1 << GlyphDecline::Overlapping;
    }

    void glyphPlacementDeclines() {
        QFETCH(QString, family);
        QFETCH(QString, caption);
        QFETCH(int, decoration);
        QFETCH(GlyphDecline, declined);
        QFont font(family);
        font.setPixelSize(120);
        font.setUnderline(decoration == 1);
        font.setStrikeOut(decoration == 2);
        font.setOverline(decoration == 3);
        if (decoration < 0) font.setLetterSpacing(QFont::AbsoluteSpacing, -40);
        const QSize size(800, 200);
        const int flags = int(Qt::AlignCenter | Qt::TextSingleLine);
        if (declined == GlyphDecline::FallbackFace && !test::drawnFromSeveralFaces(font, caption))
            QSKIP("this platform's font database draws the caption from one face");
        const ui::GlyphPlacement placed = ui::placeGlyphs(size, font, flags, caption);
        if (declined == GlyphDecline::Overlapping) {
            QCOMPARE(placed.declined, GlyphDecline::None);
        } else {
            QCOMPARE(placed.declined, declined);
            QCOMPARE(placed.glyphs.empty(), declined != GlyphDecline::None);
        }
        ui::TextMask mask;
        QCOMPARE(mask.renderText(size, font, flags, caption), declined);
        if (declined == GlyphDecline::ColorGlyphs) return;  // never coloured as coverage
        // Declined or not, the mask holds the direct drawing's pixels.
        const QColor text(0xF0, 0x30, 0x20);
        const QColor back(0x10, 0x20, 0x50);
        QCOMPARE(differingPixels(maskShown(mask, size, text, back),
                                 directDrawing(size, font, flags, caption, text, back)),
                 0);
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
                    const int differing =
                        differingPixels(maskShown(mask, size, text, back),
                                        directDrawing(size, font, flags, caption, text, back));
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
        ui::TextMask mask;
        mask.render(size, likelyInk, drawText);
        QVERIFY(!mask.ink().isEmpty());
        QCOMPARE(differingPixels(maskShown(mask, size, text, back),
                                 directDrawing(size, font, Qt::AlignCenter | Qt::TextSingleLine,
                                               QStringLiteral("12:34"), text, back)),
                 0);
    }
};

QTEST_MAIN(TestTextMask)
#include "test_textmask.moc"
