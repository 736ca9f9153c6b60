#pragma once

#include "ui/text/glyphplacement.h"

#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QRect>

#include <functional>
#include <vector>

class QPainter;

namespace fc::ui {

// Text drawn once as coverage and then coloured as often as asked: a flash that
// only swaps colours costs a pass over the ink instead of filling every glyph's
// outline again. The colours come out as the raster engine's own blending of an
// opaque colour over an opaque background would give them, pixel for pixel.
class TextMask {
public:
    // Whether text this tall (in device pixels) is worth a mask. Smaller text comes
    // from Qt's glyph cache, cheap already, and its blending (gamma, subpixel
    // masks) is not a function of one coverage value.
    static bool suits(int devicePixelHeight);

    // Draws the coverage of a `pixels`-sized picture: `drawText` is called with a
    // painter whose pen is white on a black picture. `likelyInk` is where the ink
    // is expected; ink found outside it is drawn too, at some cost.
    void render(const QSize& pixels, const QRect& likelyInk,
                const std::function<void(QPainter&)>& drawText);
    // The picture of drawText(QRect(QPoint(0, 0), pixels), flags, text) in `font`,
    // as render would draw it. A glyph drawn at the same place for an earlier
    // caption is copied instead of filled again, where the glyphs' pixels do not
    // touch (coverage that two glyphs share is not the sum of their own).
    // Returns why the caption was drawn whole instead (None: from glyphs).
    GlyphDecline renderText(const QSize& pixels, const QFont& font, int flags, const QString& text);
    // How many glyphs of the last caption came from earlier captions.
    int glyphsReused() const { return glyphsReused_; }
    void clear();
    bool isNull() const { return pixels_.isEmpty(); }

    // Where the text has ink, in the picture's pixels (empty: none).
    QRect ink() const { return ink_; }

    // The ink rectangle in `text` over `back`, both opaque RGB. Valid until the
    // next call of render or clear.
    const QImage& colored(QRgb text, QRgb back);

private:
    struct Coverage {
        QRect ink;                 // empty: none
        std::vector<uchar> bytes;  // one per pixel of ink, row by row
    };
    // Draws into `area` of the picture `all`; false when ink reaches an edge of the
    // area inside the picture.
    // The drawing stays in `buffer`, `inkOffset` pixels in.
    static bool renderArea(const QRect& area, const QRect& all,
                           const std::function<void(QPainter&)>& drawText,
                           std::vector<QRgb>& buffer, Coverage& out, size_t& inkOffset);
    // Returns the width of the area drawn: the drawing's pixels per row.
    static int renderCoverage(const QRect& all, const QRect& likelyInk,
                              const std::function<void(QPainter&)>& drawText,
                              std::vector<QRgb>& buffer, Coverage& out, size_t& inkOffset);
    GlyphDecline composeGlyphs(const QSize& pixels, const QFont& font, int flags,
                               const QString& text);

    QSize pixels_;
    QRect ink_;
    std::vector<uchar> coverage_;  // one byte per pixel of ink_, row by row
    // The picture the text is drawn into, kept between captions so that a new one
    // costs no fresh pages; the coloured ink is written back into it.
    std::vector<QRgb> buffer_;
    int bufferStride_ = 0;  // pixels per row
    size_t coloredOffset_ = 0;
    QImage colored_;  // a view of the ink's part of buffer_
    bool coloredValid_ = false;
    QRgb text_ = 0;
    QRgb back_ = 0;

    // Glyphs drawn for earlier captions in one font and picture size, each where
    // it was drawn (in 1/64 pixel): the time's captions share most of theirs.
    struct Tile {
        QRawFont face;  // a fallback face numbers its glyphs its own way
        quint32 glyph = 0;
        QPoint at;
        Coverage coverage;
        quint64 used = 0;
    };
    std::vector<Tile> tiles_;
    std::vector<QRgb> glyphBuffer_;  // where a glyph is drawn alone
    QFont tilesFont_;
    QSize tilesPixels_;
    quint64 useClock_ = 0;
    int glyphsReused_ = 0;
};

}  // namespace fc::ui
