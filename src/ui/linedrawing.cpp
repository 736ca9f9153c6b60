#include "ui/linedrawing.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace fc::ui {

namespace {

// Characters measured at a time while looking for the part of a long line that
// shows: few enough that little is measured beyond it.
constexpr int kChunkGraphemes = 32;

// Whether the face's glyphs are colour pictures. Asked of a small copy: a glyph's
// picture at the face's own size could be huge.
bool colorFace(const QRawFont& face, quint32 glyph) {
    QRawFont small = face;
    small.setPixelSize(16);
    return small.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing).format() ==
           QImage::Format_ARGB32_Premultiplied;
}

class ColorFaces {
public:
    bool operator()(const QGlyphRun& run) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (glyphs.isEmpty()) return false;
        const QRawFont face = run.rawFont();
        const QString key = face.familyName() + QLatin1Char('\n') + face.styleName();
        auto found = known_.constFind(key);
        if (found == known_.constEnd()) found = known_.insert(key, colorFace(face, glyphs.front()));
        return *found;
    }

private:
    QHash<QString, bool> known_;
};

// The text as one laid-out line, as drawText with Qt::TextSingleLine lays it out.
struct Line {
    explicit Line(const QString& text, const QFont& font, QPaintDevice* device,
                  Qt::LayoutDirection direction)
        : layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font, device) {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(direction);
        layout.setTextOption(option);
        layout.beginLayout();
        line = layout.createLine();
        if (line.isValid()) line.setNumColumns(int(layout.text().size()));
        layout.endLayout();
    }
    QTextLayout layout;
    QTextLine line;
};

int fontPixels(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

Qt::Alignment horizontal(int flags, Qt::LayoutDirection direction) {
    const auto a = Qt::Alignment(flags);
    if (a & Qt::AlignHCenter) return Qt::AlignHCenter;
    if (a & Qt::AlignRight) return Qt::AlignRight;
    if (a & Qt::AlignLeft) return Qt::AlignLeft;
    // Leading (the default) and trailing follow the direction.
    const bool trailing = (a & Qt::AlignTrailing) != 0;
    return (direction == Qt::RightToLeft) != trailing ? Qt::AlignRight : Qt::AlignLeft;
}

// One glyph of a colour face drawn at `pixels` from its picture at `small`'s size.
void drawScaledGlyph(QPainter& p, const QRawFont& small, qreal scale, quint32 glyph,
                     const QPointF& origin, const QRectF& visible) {
    const QRect box = small.boundingRect(glyph).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (box.isEmpty()) return;
    const QRectF target(origin + QPointF(box.topLeft()) * scale, QSizeF(box.size()) * scale);
    if (!target.intersects(visible)) return;
    QImage piece(box.size(), QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    {
        QPainter q(&piece);
        QGlyphRun one;
        one.setRawFont(small);
        one.setGlyphIndexes({glyph});
        one.setPositions({-QPointF(box.topLeft())});
        q.drawGlyphRun(QPointF(0, 0), one);
    }
    // Scaled as the painter fills the target: only the pixels inside the clip.
    p.drawImage(target, piece);
}

// The line laid out by hand, its colour glyphs scaled up from a smaller picture.
void drawWithScaledColorGlyphs(QPainter& p, const QRectF& rect, int flags, Line& l,
                               const QRectF& visible, int colorPixels) {
    const Qt::Alignment h = horizontal(flags, p.layoutDirection());
    const qreal width = l.line.naturalTextWidth();
    const qreal height = l.line.height();
    qreal x = rect.left();
    if (h == Qt::AlignHCenter) x += (rect.width() - width) / 2;
    if (h == Qt::AlignRight) x += rect.width() - width;
    qreal y = rect.top();
    if (flags & Qt::AlignVCenter) y += (rect.height() - height) / 2;
    if (flags & Qt::AlignBottom) y += rect.height() - height;
    const QPointF at(x, y);
    ColorFaces isColor;
    p.save();
    p.setClipRect(visible, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QGlyphRun& run : l.line.glyphRuns()) {
        const QRawFont face = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const bool color = isColor(run);
        QRawFont small;
        qreal scale = 1;
        if (color) {
            small = face;
            small.setPixelSize(colorPixels);
            scale = face.pixelSize() / colorPixels;
        }
        // Only the glyphs whose boxes reach into what shows: a giant glyph's
        // outline costs time to fill even where it is cut away.
        QList<quint32> keptGlyphs;
        QList<QPointF> keptPositions;
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QPointF origin = at + positions[i];
            if (color) {
                drawScaledGlyph(p, small, scale, glyphs[i], origin, visible);
                continue;
            }
            const QRectF box = face.boundingRect(glyphs[i]).translated(origin);
            if (!box.adjusted(-2, -2, 2, 2).intersects(visible)) continue;
            keptGlyphs.append(glyphs[i]);
            keptPositions.append(positions[i]);
        }
        if (!color && !keptGlyphs.isEmpty()) {
            QGlyphRun part = run;
            part.setGlyphIndexes(keptGlyphs);
            part.setPositions(keptPositions);
            p.drawGlyphRun(at, part);
        }
    }
    p.restore();
}

// Draws a line no longer than a few times its rectangle.
void drawWhole(QPainter& p, const QRectF& rect, int flags, const QString& text,
               const QRectF& visible) {
    const int pixels = fontPixels(p.font());
    const int colorPixels = std::max(kMaxColorGlyphPixels, int(std::ceil(rect.height())));
    if (pixels > colorPixels) {
        Line l(text, p.font(), p.device(), p.layoutDirection());
        ColorFaces isColor;
        const QList<QGlyphRun> runs = l.line.isValid() ? l.line.glyphRuns() : QList<QGlyphRun>();
        if (std::any_of(runs.begin(), runs.end(), [&](const QGlyphRun& r) { return isColor(r); })) {
            drawWithScaledColorGlyphs(p, rect, flags, l, visible, colorPixels);
            return;
        }
    }
    p.drawText(rect, flags, text);
}

// Where to cut a long line: from `from` on (forward) or back, chunk by chunk of
// graphemes, until at least `need` pixels are measured (and one chunk more, for
// glyphs that reach beyond their advance) or the text ends.
struct Reach {
    qsizetype end = 0;
    qreal width = 0;
};

Reach measure(const QString& text, qsizetype from, qreal need, bool forward,
              const QFontMetricsF& metrics) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(from);
    Reach r{from, 0};
    bool extra = false;
    while (true) {
        qsizetype to = r.end;
        for (int i = 0; i < kChunkGraphemes; ++i) {
            const qsizetype next =
                forward ? graphemes.toNextBoundary() : graphemes.toPreviousBoundary();
            if (next < 0) break;
            to = next;
        }
        if (to == r.end) return r;  // the text ends here
        const qsizetype start = std::min(r.end, to);
        r.width += metrics.horizontalAdvance(text.mid(start, std::abs(to - r.end)));
        r.end = to;
        if (extra) return r;
        extra = r.width >= need;
    }
}

}  // namespace

bool hasColorGlyphs(const QFont& font, const QString& text, QPaintDevice* device) {
    if (text.isEmpty()) return false;
    Line l(text, font, device, Qt::LeftToRight);
    if (!l.line.isValid()) return false;
    ColorFaces isColor;
    const QList<QGlyphRun> runs = l.line.glyphRuns();
    return std::any_of(runs.begin(), runs.end(), [&](const QGlyphRun& r) { return isColor(r); });
}

void drawLine(QPainter& p, const QRect& rect, int flags, const QString& text) {
    flags |= Qt::TextSingleLine;
    if (text.isEmpty() || rect.isEmpty()) return;
    const QRectF visible = p.hasClipping() ? p.clipBoundingRect() & QRectF(rect) : QRectF(rect);
    if (text.size() <= kLongLine) {
        drawWhole(p, rect, flags, text, visible);
        return;
    }
    // A long line: from where its alignment anchors it, as far as the rectangle
    // reaches each way.
    const QFontMetricsF metrics(p.font(), p.device());
    const Qt::Alignment h = horizontal(flags, p.layoutDirection());
    qsizetype anchor = 0;
    if (h == Qt::AlignRight) {
        anchor = text.size();
    } else if (h == Qt::AlignHCenter) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(text.size() / 2);
        if (!graphemes.isAtBoundary()) graphemes.toNextBoundary();
        anchor = graphemes.position();
    }
    // As far as the part that shows reaches from the anchor.
    if (visible.isEmpty()) return;
    qreal need = visible.right() - rect.left();
    if (h == Qt::AlignRight) need = rect.right() + 1 - visible.left();
    if (h == Qt::AlignHCenter) {
        const qreal middle = rect.left() + rect.width() / 2.0;
        need = std::max(middle - visible.left(), visible.right() - middle);
    }
    const Reach back =
        h == Qt::AlignLeft ? Reach{0, 0} : measure(text, anchor, need, false, metrics);
    const Reach ahead =
        h == Qt::AlignRight ? Reach{text.size(), 0} : measure(text, anchor, need, true, metrics);
    if (back.end == 0 && ahead.end == text.size()) {
        drawWhole(p, rect, flags, text, visible);  // it all shows after all
        return;
    }
    const QString part = text.mid(back.end, ahead.end - back.end);
    const qreal partWidth = back.width + ahead.width;
    qreal left = rect.left();
    if (h == Qt::AlignHCenter) left = rect.left() + rect.width() / 2.0 - back.width;
    if (h == Qt::AlignRight) left = rect.left() + rect.width() - partWidth;
    const int partFlags = (flags & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft;
    p.save();
    // drawText would cut at the rectangle; the part is drawn in a wider one.
    p.setClipRect(rect, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    drawWhole(p, QRectF(left, rect.top(), partWidth + 4.0 * rect.height() + 1, rect.height()),
              partFlags | Qt::TextDontClip, part, visible);
    p.restore();
}

}  // namespace fc::ui
