// One line of text drawn as QPainter::drawText draws it, except where that would
// stall: giant colour glyphs are scaled up from a smaller picture and only their
// visible part drawn, and a long line is laid out only as far as it shows.
#include "ui/text/linedrawing.h"
#include "ui/widgets/label.h"

#include "../../support/label_pixels.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <cstdlib>

using namespace fc;
using fc::test::differingPixels;

namespace {

const QString kEmoji = QStringLiteral("🎉🚀🔥✨🎤");
const QString kMixedScripts = QStringLiteral("时间 Time 🎉 وقت");
const QColor kPen(0xD0, 0x20, 0x30);
const QColor kBack(0x10, 0x30, 0x60);

QFont sized(int pixels) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(pixels);
    return f;
}

QImage canvas(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kBack);
    return image;
}

QImage direct(const QSize& size, const QFont& font, int flags, const QString& text) {
    QImage image = canvas(size);
    QPainter p(&image);
    p.setPen(kPen);
    p.setFont(font);
    p.drawText(image.rect(), flags | Qt::TextSingleLine, text);
    return image;
}

QImage throughDrawLine(const QSize& size, const QFont& font, int flags, const QString& text) {
    QImage image = canvas(size);
    QPainter p(&image);
    p.setPen(kPen);
    p.setFont(font);
    ui::drawLine(p, image.rect(), flags, text);
    return image;
}

// Pixels whose colour differs from the other picture's by more than `tolerance` in
// some channel: scaling a picture smooths it its own way.
int farPixels(const QImage& a, const QImage& b, int tolerance) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y);
            const QRgb pb = b.pixel(x, y);
            n += std::abs(qRed(pa) - qRed(pb)) > tolerance ||
                 std::abs(qGreen(pa) - qGreen(pb)) > tolerance ||
                 std::abs(qBlue(pa) - qBlue(pb)) > tolerance;
        }
    }
    return n;
}

QSet<QRgb> colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    }
    return seen;
}

// Kilobytes, from /proc: the process's peak resident memory so far.
long peakRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

}  // namespace

class TestLineDrawing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")),
                 "the colour emoji font (fonts-noto-color-emoji) is not installed");
    }

    void tellsColourGlyphs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("color");
        QTest::newRow("digits") << QStringLiteral("00:09") << false;
        QTest::newRow("CJK from a fallback face") << QStringLiteral("时间到") << false;
        QTest::newRow("Arabic") << QStringLiteral("وقت") << false;
        QTest::newRow("emoji") << kEmoji << true;
        QTest::newRow("one emoji among other scripts") << kMixedScripts << true;
        QTest::newRow("ZWJ sequence") << QStringLiteral("👩‍👩‍👧") << true;
        QTest::newRow("empty") << QString() << false;
    }
    void tellsColourGlyphs() {
        QFETCH(QString, text);
        QFETCH(bool, color);
        QCOMPARE(ui::hasColorGlyphs(sized(90), text), color);
    }

    // Wherever a direct drawing is cheap, the pixels are its own.
    void drawsWhatDrawTextDraws_data() {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");
        const int center = Qt::AlignCenter;
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        const int right = Qt::AlignRight | Qt::AlignBottom;
        QTest::newRow("Latin, small") << 13 << center << QStringLiteral("Annual 2026");
        QTest::newRow("emoji at 97 px") << 97 << center << kEmoji;
        QTest::newRow("mixed scripts at 97 px, left") << 97 << left << kMixedScripts;
        QTest::newRow("mixed scripts at 97 px, right, bottom") << 97 << right << kMixedScripts;
        QTest::newRow("emoji at the largest unscaled size") << 256 << center << kEmoji;
        QTest::newRow("combining marks") << 97 << center << QStringLiteral("e\u0301\u0302a\u0308");
        QTest::newRow("long line that fits, left")
            << 2 << left << QStringLiteral("abcdefghij").repeated(50);
        QTest::newRow("long line that fits, centred")
            << 2 << center << QStringLiteral("时间 Time ").repeated(40);
        QTest::newRow("long line cut at the right")
            << 30 << left << QStringLiteral("abcdefghij ").repeated(100);
    }
    void drawsWhatDrawTextDraws() {
        QFETCH(int, pixels);
        QFETCH(int, flags);
        QFETCH(QString, text);
        const QSize size(1500, 180);
        const QImage wanted = direct(size, sized(pixels), flags, text);
        const QImage shown = throughDrawLine(size, sized(pixels), flags, text);
        QVERIFY(colours(wanted).size() > 1);  // something was drawn
        QCOMPARE(differingPixels(shown, wanted), 0);
    }

    // Glyphs taller than the line are laid out by hand and only those that show
    // drawn, colour ones scaled up from a smaller picture: at a size the font
    // engine still draws quickly, the two pictures look alike (a misplaced or
    // one-colour glyph would differ over a large part).
    void giantGlyphsLookLikeTheDirectOnes_data() {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("farPerMille");  // pixels allowed far off
        const QString outlines = QStringLiteral("Aé时وقت");
        QTest::newRow("emoji, centred") << 600 << int(Qt::AlignCenter) << kEmoji << 20;
        QTest::newRow("mixed scripts, left")
            << 600 << int(Qt::AlignLeft | Qt::AlignVCenter) << kMixedScripts << 20;
        QTest::newRow("emoji, right, bottom")
            << 600 << int(Qt::AlignRight | Qt::AlignBottom) << kEmoji << 20;
        // Outlines only: placed to a fraction of a pixel, so only edges differ.
        QTest::newRow("outlines, right, bottom")
            << 3000 << int(Qt::AlignRight | Qt::AlignBottom) << outlines << 2;
        QTest::newRow("outlines, centred") << 3000 << int(Qt::AlignCenter) << outlines << 2;
        QTest::newRow("outlines, left")
            << 3000 << int(Qt::AlignLeft | Qt::AlignVCenter) << outlines << 2;
    }
    void giantGlyphsLookLikeTheDirectOnes() {
        QFETCH(int, pixels);
        QFETCH(int, flags);
        QFETCH(QString, text);
        QFETCH(int, farPerMille);
        const QSize size(1900, 180);
        const QFont font = sized(pixels);
        const QImage wanted = direct(size, font, flags, text);
        const QImage shown = throughDrawLine(size, font, flags, text);
        QVERIFY(colours(wanted).size() > 1);
        const int far = farPixels(shown, wanted, 64);
        const int allowed = size.width() * size.height() * farPerMille / 1000;
        if (far > allowed) {
            shown.save(QStringLiteral("linedrawing-shown.png"));
            wanted.save(QStringLiteral("linedrawing-wanted.png"));
        }
        QVERIFY2(far <= allowed, qPrintable(QStringLiteral("%1 pixels far off").arg(far)));
    }

    // Up to the largest size a label takes: drawn at once, with a few MB, in the
    // glyphs' own colours.
    void giantColourGlyphsCostLittle_data() {
        QTest::addColumn<int>("pixels");
        QTest::newRow("3000 px") << 3000;
        QTest::newRow("largest") << int(ui::kMaxFontPixels);
    }
    void giantColourGlyphsCostLittle() {
        QFETCH(int, pixels);
        const long before = peakRssKb();
        QElapsedTimer clock;
        clock.start();
        // The middle of the middle emoji shows.
        const QImage shown =
            throughDrawLine(QSize(1920, 180), sized(pixels), Qt::AlignCenter, kEmoji);
        qInfo() << "drawn in" << clock.elapsed() << "ms";
        const QSet<QRgb> seen = colours(shown);
        QVERIFY(!seen.contains(kPen.rgb()));       // a silhouette is in the pen's colour
        QVERIFY(seen != QSet<QRgb>{kBack.rgb()});  // something was drawn
        const long grown = peakRssKb() - before;
        QVERIFY2(grown < 50 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(grown)));
    }

    // A line far longer than its rectangle shows, for each alignment, what a direct
    // drawing of the whole would show there, also where only a part is painted
    // (a band drawn piece by piece as it scrolls).
    void longLineShowsItsVisiblePart_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QRect>("clip");
        const QRect whole(0, 0, 1500, 120);
        const QRect piece(700, 0, 333, 120);
        QTest::newRow("left") << int(Qt::AlignLeft | Qt::AlignVCenter) << whole;
        QTest::newRow("centred") << int(Qt::AlignCenter) << whole;
        QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignVCenter) << whole;
        QTest::newRow("left, a piece") << int(Qt::AlignLeft | Qt::AlignVCenter) << piece;
        QTest::newRow("centred, a piece") << int(Qt::AlignCenter) << piece;
        QTest::newRow("right, a piece") << int(Qt::AlignRight | Qt::AlignVCenter) << piece;
    }
    void longLineShowsItsVisiblePart() {
        QFETCH(int, flags);
        QFETCH(QRect, clip);
        // Monospaced: every part of the line is as wide as a direct drawing makes it.
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(40);
        const QString text = QStringLiteral("0123456789").repeated(2000);
        const QSize size(1500, 120);
        QImage wanted = canvas(size);
        QImage shown = canvas(size);
        // Twice: the second time finds the line measured already.
        for (int round = 0; round < 2; ++round) {
            for (QImage* image : {&wanted, &shown}) {
                QPainter p(image);
                p.setClipRect(clip);
                p.setPen(kPen);
                p.setFont(font);
                if (image == &wanted) {
                    p.drawText(image->rect(), flags | Qt::TextSingleLine, text);
                } else {
                    ui::drawLine(p, image->rect(), flags, text);
                }
            }
            QVERIFY(colours(wanted).size() > 1);
            QCOMPARE(differingPixels(shown, wanted), 0);
        }
    }
};

QTEST_MAIN(TestLineDrawing)
#include "test_linedrawing.moc"
