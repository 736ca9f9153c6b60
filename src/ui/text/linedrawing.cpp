#include "ui/text/linedrawing.h"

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
#include <utility>
#include <vector>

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

// The line laid out by hand, placed as drawText places it; colour glyphs are
// scaled up from a picture `colorPixels` tall.
void drawLaidOut(QPainter& p, const QRectF& rect, int flags, Line& l, const QRectF& visible,
                 int colorPixels) {
    const Qt::Alignment h = horizontal(flags, p.layoutDirection());
    const qreal width = l.line.horizontalAdvance();  // as drawText aligns it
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
        const bool color = face.pixelSize() > colorPixels && isColor(run);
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

// Draws a line no longer than a few times its rectangle. Glyphs taller than the
// rectangle are laid out by hand and only those that show are drawn: the font
// engine fills each giant outline (or makes each giant colour picture) even where
// the rectangle cuts it away.
void drawWhole(QPainter& p, const QRectF& rect, int flags, const QString& text,
               const QRectF& visible) {
    const int pixels = fontPixels(p.font());
    const int colorPixels = std::max(kMaxColorGlyphPixels, int(std::ceil(rect.height())));
    if (pixels <= colorPixels) {
        p.drawText(rect, flags, text);
        return;
    }
    Line l(text, p.font(), p.device(), p.layoutDirection());
    if (l.line.isValid()) drawLaidOut(p, rect, flags, l, visible, colorPixels);
}

// A long line walked from its anchor one way, grapheme chunk by chunk: where each
// chunk ends and how far that is from the anchor. The last few walks are kept, so
// that a band drawn part by part as it scrolls measures each chunk once.
struct Walk {
    QString text;
    QString fontKey;
    qsizetype anchor = 0;
    bool forward = true;
    std::vector<std::pair<qsizetype, qreal>> steps;  // the first is the anchor, at 0
    bool ended = false;
    quint64 used = 0;
};

Walk& walk(const QString& text, const QFont& font, const QPaintDevice* device, qsizetype anchor,
           bool forward) {
    // Drawing happens on the UI thread only.
    static std::vector<Walk> kept;
    static quint64 clock = 0;
    const QString fontKey =
        font.key() + QLatin1Char('@') + QString::number(device ? device->logicalDpiY() : 0);
    ++clock;
    for (Walk& w : kept) {
        if (w.anchor == anchor && w.forward == forward && w.fontKey == fontKey && w.text == text) {
            w.used = clock;
            return w;
        }
    }
    constexpr size_t kKept = 4;
    if (kept.size() >= kKept) {
        kept.erase(std::min_element(kept.begin(), kept.end(),
                                    [](const Walk& a, const Walk& b) { return a.used < b.used; }));
    }
    Walk w;
    w.text = text;
    w.fontKey = fontKey;
    w.anchor = anchor;
    w.forward = forward;
    w.steps.emplace_back(anchor, 0);
    w.used = clock;
    kept.push_back(std::move(w));
    return kept.back();
}

// Walks on until `need` pixels are measured, and one chunk more (for glyphs that
// reach beyond their advance), or the text ends.
void walkOn(Walk& w, qreal need, const QFontMetricsF& metrics) {
    const auto past = [&] {
        const auto& s = w.steps;
        return s.size() >= 2 && s[s.size() - 2].second >= need;
    };
    if (w.ended || past()) return;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, w.text);
    graphemes.setPosition(w.steps.back().first);
    while (!w.ended && !past()) {
        const qsizetype from = w.steps.back().first;
        qsizetype to = from;
        for (int i = 0; i < kChunkGraphemes; ++i) {
            const qsizetype next =
                w.forward ? graphemes.toNextBoundary() : graphemes.toPreviousBoundary();
            if (next < 0) break;
            to = next;
        }
        if (to == from) {
            w.ended = true;
            break;
        }
        const qsizetype start = std::min(from, to);
        const qreal width = metrics.horizontalAdvance(w.text.mid(start, std::abs(to - from)));
        w.steps.emplace_back(to, w.steps.back().second + width);
    }
}

}  // namespace

bool isColorRun(const QGlyphRun& run) {
    const QList<quint32> glyphs = run.glyphIndexes();
    return !glyphs.isEmpty() && colorFace(run.rawFont(), glyphs.front());
}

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
    // A long line: walked from where its alignment anchors it (its start, middle
    // or end) as far as the part that shows, which alone is laid out and drawn.
    if (visible.isEmpty()) return;
    const QFontMetricsF metrics(p.font(), p.device());
    const Qt::Alignment h = horizontal(flags, p.layoutDirection());
    qsizetype anchor = 0;
    qreal anchorX = rect.left();
    if (h == Qt::AlignRight) {
        anchor = text.size();
        anchorX = rect.left() + rect.width();
    } else if (h == Qt::AlignHCenter) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(text.size() / 2);
        if (!graphemes.isAtBoundary()) graphemes.toNextBoundary();
        anchor = graphemes.position();
        anchorX = rect.left() + rect.width() / 2.0;
    }
    // Chunk ends in the text's order, each with where it falls.
    std::vector<std::pair<qsizetype, qreal>> ends;
    if (h != Qt::AlignLeft) {
        Walk& back = walk(text, p.font(), p.device(), anchor, false);
        walkOn(back, anchorX - visible.left(), metrics);
        for (auto it = back.steps.rbegin(); it != back.steps.rend(); ++it) {
            ends.emplace_back(it->first, anchorX - it->second);
        }
    }
    if (h != Qt::AlignRight) {
        Walk& ahead = walk(text, p.font(), p.device(), anchor, true);
        walkOn(ahead, visible.right() - anchorX, metrics);
        for (size_t i = ends.empty() ? 0 : 1; i < ahead.steps.size(); ++i) {
            ends.emplace_back(ahead.steps[i].first, anchorX + ahead.steps[i].second);
        }
    }
    // From a chunk before the first that shows to one after the last.
    size_t first = 0;
    while (first + 1 < ends.size() && ends[first + 1].second <= visible.left()) ++first;
    if (first > 0) --first;
    size_t last = ends.size() - 1;
    while (last > 0 && ends[last - 1].second >= visible.right()) --last;
    if (last + 1 < ends.size()) ++last;
    if (ends[first].first == 0 && ends[last].first == text.size()) {
        drawWhole(p, rect, flags, text, visible);  // it all shows after all
        return;
    }
    const QString part = text.mid(ends[first].first, ends[last].first - ends[first].first);
    const qreal left = ends[first].second;
    const qreal partWidth = ends[last].second - left;
    const int partFlags = (flags & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft;
    p.save();
    // drawText would cut at the rectangle; the part is drawn in a wider one.
    p.setClipRect(rect, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    drawWhole(p, QRectF(left, rect.top(), partWidth + 4.0 * rect.height() + 1, rect.height()),
              partFlags | Qt::TextDontClip, part, visible);
    p.restore();
}

}  // namespace fc::ui
