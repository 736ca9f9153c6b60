/*
 * Finds where QPainter::drawText puts each glyph of a one-line caption by painting onto a device
 * whose engine records text instead of pixels. placeGlyphs paints once on a RecordingDevice of the
 * real size with a QImage's resolution. It refuses unless exactly one text run and nothing else
 * was drawn. The recorded run's text and font are then laid out again with QTextLayout for glyph
 * indexes and positions, which are shifted to the recorded baseline origin. Each refusal returns a
 * GlyphPlacement whose declined field names the reason, and describe turns that into a short
 * phrase.
 */
#include "ui/text/glyphplacement.h"

#include "ui/text/linedrawing.h"

#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QTextLayout>

namespace fc::ui {

namespace {

// A paint engine that draws nothing and notes where each run of text goes: the
// line is placed by Qt's own code, exactly as on a real picture.
class TextRecorder final : public QPaintEngine {
public:
    // Claims every feature so QPainter passes each call to this engine instead of emulating it
    // through other calls.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    // Every non-text primitive is only counted, so placeGlyphs can tell that something besides
    // glyphs was drawn.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++others; }
    void drawPath(const QPainterPath&) override { ++others; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++others; }
    void drawLines(const QLineF*, int) override { ++others; }
    void drawRects(const QRectF*, int) override { ++others; }
    // Each run overwrites the previous one's data. When more than one run is drawn, only the count
    // is used.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        ++runs;
        origin = p;
        text = item.text();
        font = item.font();
    }
    Type type() const override { return User; }

    int runs = 0;
    int others = 0;
    QPointF origin;
    QString text;
    QFont font;
};

// A picture of the same size and resolution as the real one, drawn by the recorder.
class RecordingDevice final : public QPaintDevice {
public:
    // like_ is a 1x1 image used only for the resolution, depth and colour count a QImage reports.
    explicit RecordingDevice(const QSize& pixels)
        : like_(1, 1, QImage::Format_RGB32), size_(pixels) {}
    QPaintEngine* paintEngine() const override { return &recorder_; }
    TextRecorder& recorder() { return recorder_; }

protected:
    // Pixel sizes come from size_, and everything else comes from like_. Millimetres are pixels
    // divided by dpi, times 25.4. For example, 96 pixels at 96 dpi gives 25.4, rounded to 25.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return qRound(size_.width() * 25.4 / like_.logicalDpiX());
            case PdmHeightMM:
                return qRound(size_.height() * 25.4 / like_.logicalDpiY());
            case PdmNumColors:
                return like_.colorCount();
            case PdmDepth:
                return like_.depth();
            case PdmDpiX:
                return like_.logicalDpiX();
            case PdmDpiY:
                return like_.logicalDpiY();
            case PdmPhysicalDpiX:
                return like_.physicalDpiX();
            case PdmPhysicalDpiY:
                return like_.physicalDpiY();
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QImage like_;  // the resolution a QImage reports
    QSize size_;
    mutable TextRecorder recorder_;
};

// Several runs drawn: from more than one face, or in one face from several
// scripts or directions.
GlyphDecline severalRunsWhy(const QString& text, const QFont& font) {
    // Lays the text out again to choose between the two reasons. Any run whose family differs from
    // the first run's means a fallback face; otherwise the runs split by script or direction.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setNumColumns(int(text.size()));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs) {
        if (run.rawFont().familyName() != runs.front().rawFont().familyName()) {
            return GlyphDecline::FallbackFace;
        }
    }
    return GlyphDecline::SeveralRuns;
}

}  // namespace

GlyphPlacement placeGlyphs(const QSize& pixels, const QFont& font, int flags, const QString& text) {
    const auto declined = [](GlyphDecline why) {
        GlyphPlacement none;
        none.declined = why;
        return none;
    };
    // These draw lines besides glyphs, so they are refused before anything is drawn.
    if (font.underline() || font.strikeOut() || font.overline()) {
        return declined(GlyphDecline::Decoration);
    }
    RecordingDevice device(pixels);
    {
        // The painter ends with the block, so the recording is complete before it is read.
        QPainter p(&device);
        p.setFont(font);
        p.drawText(QRect(QPoint(0, 0), pixels), flags, text);
    }
    const TextRecorder& r = device.recorder();
    if (r.others != 0) return declined(GlyphDecline::NotGlyphs);
    if (r.runs != 1) return declined(severalRunsWhy(text, font));
    // The glyphs and their advances, shaped as the drawing shaped them.
    QTextLayout layout(r.text, r.font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return declined(GlyphDecline::NoLine);
    line.setNumColumns(int(r.text.size()));  // all of it on this one line
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A single recorded run can still lay out here as several runs, which is taken to mean a
    // fallback face.
    if (runs.size() != 1) return declined(GlyphDecline::FallbackFace);
    const QGlyphRun& run = runs.front();
    if (run.overline() || run.underline() || run.strikeOut()) {
        return declined(GlyphDecline::Decoration);
    }
    if (isColorRun(run)) return declined(GlyphDecline::ColorGlyphs);
    GlyphPlacement placed;
    placed.font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.size() != positions.size()) return declined(GlyphDecline::NotGlyphs);
    const qreal baseline = line.ascent();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        placed.glyphs.push_back(glyphs[i]);
        // Layout positions are relative to the line and measured from its top. Subtracting
        // line.x(), line.y() and the ascent, then adding the recorded baseline origin, gives the
        // device position. For example, a glyph at (12, 20) in a line at (0, 0) with ascent 20,
        // recorded at (5, 30), lands at (17, 30).
        placed.positions.push_back(r.origin + QPointF(positions[i].x() - line.x(),
                                                      positions[i].y() - line.y() - baseline));
    }
    return placed;
}

const char* describe(GlyphDecline why) {
    switch (why) {
        case GlyphDecline::None:
            return "glyphs placed";
        case GlyphDecline::Decoration:
            return "underline, overline or strike-out";
        case GlyphDecline::SeveralRuns:
            return "several runs";
        case GlyphDecline::FallbackFace:
            return "a fallback face";
        case GlyphDecline::ColorGlyphs:
            return "a colour glyph";
        case GlyphDecline::NotGlyphs:
            return "more than glyphs drawn";
        case GlyphDecline::NoLine:
            return "no line";
        case GlyphDecline::Overlapping:
            return "overlapping glyphs";
        case GlyphDecline::TurnedOff:
            return "turned off";
    }
    // Reached only for a value that matches no enumerator.
    return "";
}

}  // namespace fc::ui
