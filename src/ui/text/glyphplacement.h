#pragma once

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QSize>
#include <QString>

#include <vector>

namespace fc::ui {

// Why a caption's glyphs cannot be placed one by one.
enum class GlyphDecline {
    None,
    Decoration,    // underline, overline or strike-out: lines, not glyphs
    SeveralRuns,   // drawn in several runs (scripts or directions mixed)
    FallbackFace,  // some glyphs come from a face other than the font's own
    ColorGlyphs,   // pictures, not coverage
    NotGlyphs,     // drawText drew something else as well
    NoLine,
    Overlapping,  // two glyphs share pixels, whose coverage is not the sum of theirs
    TurnedOff,    // for a benchmark (fastpaths.h)
};
const char* describe(GlyphDecline why);

// The glyphs of a one-line caption in one font face, where QPainter::drawText
// would put them in a picture of a given size.
struct GlyphPlacement {
    GlyphDecline declined = GlyphDecline::None;  // when not None, nothing else is set
    QRawFont font;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;  // baseline origins, in the picture's pixels
};

// How drawText(QRect(QPoint(0, 0), pixels), flags, text) with `font` places the
// glyphs, when they all come from the font's own face and nothing but glyphs is
// drawn (no underline, no fallback face, no colour glyph); why not otherwise.
GlyphPlacement placeGlyphs(const QSize& pixels, const QFont& font, int flags, const QString& text);

}  // namespace fc::ui
