// Which path paints a label's text, and why: a path that quietly stops being
// taken would still pass every picture test, whose reference is a direct drawing.
#include "ui/widgets/label.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTest>

#include <utility>

using namespace fc;
using ui::Label;
using ui::PaintPath;
using ui::PaintReason;
using GlyphDecline = ui::GlyphDecline;

Q_DECLARE_METATYPE(fc::ui::PaintPath)
Q_DECLARE_METATYPE(fc::ui::PaintReason)
Q_DECLARE_METATYPE(fc::ui::GlyphDecline)

namespace {

// A time panel of the display's kind, shown, with its first caption painted.
struct Panel {
    explicit Panel(int points, bool underline = false) {
        window.resize(800, 300);
        ui::LabelSettings s;
        s.caption = QStringLiteral("00:10");
        s.fontSizePt = points;
        s.font.underline = underline;
        s.textColor = 0xFFFFFF;
        s.backColor = 0x000080;
        s.hAlign = ui::Align::Center;
        s.vAlign = ui::Align::Center;
        label = std::make_unique<Label>(s, &window);
        label->setGeometry(20, 10, 760, 260);
        window.show();
    }
    // Paints what is pending, as the screen would.
    void paint() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    const ui::PaintChoice& choice() const { return label->textSurface().lastChoice(); }

    QWidget window;
    std::unique_ptr<Label> label;
};

QStringList paintMessages;

void keepPaintMessages(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QLatin1String(context.category) == QLatin1String("fc.paint")) paintMessages << message;
}

}  // namespace

class TestTextSurface : public QObject {
    Q_OBJECT

private slots:
    // Captions one after another, as a countdown gives them, with the colour
    // changing before each when flashing: the path the last one is painted by.
    void pathForTheNextCaption_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("flashing");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<PaintPath>("path");
        QTest::addColumn<PaintReason>("reason");
        QTest::addColumn<GlyphDecline>("glyphs");
        const QStringList countdown = {"00:09", "00:08"};
        QTest::newRow("flashing countdown: kept glyphs")
            << 90 << false << true << countdown << PaintPath::KeptGlyphs
            << PaintReason::ColorChanging << GlyphDecline::None;
        // A caption drawn once needs no mask: it costs more than drawing it.
        QTest::newRow("steady countdown: drawn directly")
            << 90 << false << false << countdown << PaintPath::Direct
            << PaintReason::ChangesEachPaint << GlyphDecline::None;
        QTest::newRow("flashing small text: drawn directly")
            << 24 << false << true << countdown << PaintPath::Direct << PaintReason::SmallText
            << GlyphDecline::None;
        QTest::newRow("flashing colour emoji: drawn directly")
            << 90 << false << true << QStringList{"🎉🚀", "🔥✨"} << PaintPath::Direct
            << PaintReason::ColorGlyph << GlyphDecline::None;
        QTest::newRow("flashing, underlined: whole coverage")
            << 90 << true << true << countdown << PaintPath::Coverage << PaintReason::Glyphs
            << GlyphDecline::Decoration;
        QTest::newRow("flashing, a fallback face: whole coverage")
            << 90 << false << true << QStringList{"时间 09", "时间 08"} << PaintPath::Coverage
            << PaintReason::Glyphs << GlyphDecline::FallbackFace;
    }

    void pathForTheNextCaption() {
        QFETCH(int, points);
        QFETCH(bool, underline);
        QFETCH(bool, flashing);
        QFETCH(QStringList, captions);
        QFETCH(PaintPath, path);
        QFETCH(PaintReason, reason);
        QFETCH(GlyphDecline, glyphs);
        Panel panel(points, underline);
        QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
        panel.paint();
        bool yellow = false;
        for (const QString& caption : captions) {
            if (flashing) {
                yellow = !yellow;
                panel.label->setTextColor(yellow ? 0xFFFF00 : 0xFFFFFF);
                panel.paint();
            }
            panel.label->setCaption(caption);
            panel.paint();
        }
        QCOMPARE(panel.label->textSurface().drawn().caption, captions.back());
        QCOMPARE(panel.choice().path, path);
        QCOMPARE(panel.choice().reason, reason);
        QCOMPARE(panel.choice().glyphs, glyphs);
        if (path == PaintPath::KeptGlyphs) {
            // "00:0" of "00:08" is where "00:09" had it.
            QCOMPARE(panel.label->textSurface().glyphsReused(), 4);
        }
    }

    // Painted again with nothing changed (uncovered), a steady label is copied.
    void unchangedIsCopied() {
        Panel panel(90);
        QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
        panel.paint();
        panel.label->setCaption(QStringLiteral("00:09"));
        panel.paint();
        const int drawn = panel.label->textSurface().drawn().count;
        panel.label->update();
        panel.paint();
        QCOMPARE(panel.choice().path, PaintPath::Picture);
        panel.label->update();
        panel.paint();
        QCOMPARE(panel.choice().path, PaintPath::Picture);
        // Drawn once into the picture, then only copied.
        QCOMPARE(panel.label->textSurface().drawn().count, drawn + 1);
    }

    // The path is said once when it changes, on the fc.paint category.
    void pathIsLogged() {
        QLoggingCategory::setFilterRules(QStringLiteral("fc.paint.debug=true"));
        paintMessages.clear();
        const QtMessageHandler before = qInstallMessageHandler(keepPaintMessages);
        {
            Panel panel(90);
            panel.window.setObjectName(QStringLiteral("display"));
            panel.label->setObjectName(QStringLiteral("time"));
            QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
            panel.paint();
            panel.label->setTextColor(0xFFFF00);
            panel.paint();
            panel.label->setCaption(QStringLiteral("00:09"));
            panel.paint();
            panel.label->setTextColor(0xFFFFFF);
            panel.paint();
        }
        qInstallMessageHandler(before);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(paintMessages,
                 QStringList({"display/time: direct drawing (changed since the last paint)",
                              "display/time: kept glyphs (the colour changes)"}));
    }
};

QTEST_MAIN(TestTextSurface)
#include "test_textsurface.moc"
