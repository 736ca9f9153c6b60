#pragma once

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace fc::ui {

// The glyphs of a one-line caption in one font face, where QPainter::drawText
// would put them in a picture of a given size.
struct GlyphPlacement {
    QRawFont font;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;  // baseline origins, in the picture's pixels
};

// How drawText(QRect(QPoint(0, 0), pixels), flags, text) with `font` places the
// glyphs, when they all come from the font's own face and nothing but glyphs is
// drawn (no underline, no fallback face); nothing otherwise.
std::optional<GlyphPlacement> placeGlyphs(const QSize& pixels, const QFont& font, int flags,
                                          const QString& text);

}  // namespace fc::ui
