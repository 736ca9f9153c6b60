#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QPaintDevice;
class QGlyphRun;

namespace fc::ui {

// Glyphs larger than this (in pixels, and than the line's rectangle) are laid out
// by hand, colour glyphs drawn from a picture of this size, scaled up.
inline constexpr int kMaxColorGlyphPixels = 256;

// Captions up to this many characters are always laid out whole.
inline constexpr int kLongLine = 256;

// Whether any glyph of `text` in `font` comes from a colour face (emoji kept as
// pictures): such a glyph is not coverage that a pen colours.
bool hasColorGlyphs(const QFont& font, const QString& text, QPaintDevice* device = nullptr);
// Whether the run's face draws colour pictures rather than coverage.
bool isColorRun(const QGlyphRun& run);

// Draws `text` as one line in `rect`, cut at its edges, as
// QPainter::drawText(rect, flags | Qt::TextSingleLine, text) does with the painter's
// font and pen. Two cases are drawn otherwise, because the font engine would stall
// on them for seconds and take gigabytes:
// - a line much longer than `rect`: only the part of it that can show is laid out
//   (found from where the alignment anchors the line: its start, middle or end);
// - glyphs taller than `rect` and kMaxColorGlyphPixels: only those that show are
//   drawn (the font engine fills each giant outline whole), and a colour one from
//   a smaller picture, scaled, only where the painter's clip lets it show (the
//   font engine would make a picture of each whole glyph).
// Anything else gives exactly QPainter::drawText's pixels.
void drawLine(QPainter& p, const QRect& rect, int flags, const QString& text);

}  // namespace fc::ui
