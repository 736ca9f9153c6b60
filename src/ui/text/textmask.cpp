#include "ui/text/textmask.h"

#include "ui/text/fastpaths.h"
#include "ui/text/glyphplacement.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace fc::ui {

namespace {

// Glyphs from this pixel size up are filled as outlines at every paint (the size
// of Qt's glyph cache limit), with the solid-colour blend below.
constexpr int kOutlinePixels = 64;

// The raster engine's blend of an opaque colour with partial coverage over an
// opaque pixel is colour * a + pixel * (255 - a), each product rounded on its
// own, both channel pairs at once.
inline QRgb byteMul(QRgb x, uint a) {
    uint t = ((x & 0xff00ff) * a) + 0x800080;
    t = (t + ((t >> 8) & 0xff00ff)) >> 8;
    t &= 0xff00ff;
    x = (((x >> 8) & 0xff00ff) * a) + 0x800080;
    x = (x + ((x >> 8) & 0xff00ff));
    x &= 0xff00ff00;
    return x | t;
}

}  // namespace

bool TextMask::suits(int devicePixelHeight) { return devicePixelHeight >= kOutlinePixels; }

void TextMask::clear() {
    pixels_ = QSize();
    ink_ = QRect();
    coverage_.clear();
    colored_ = QImage();
    coloredValid_ = false;
}

void TextMask::render(const QSize& pixels, const QRect& likelyInk,
                      const std::function<void(QPainter&)>& drawText) {
    clear();
    Coverage c;
    size_t offset = 0;
    bufferStride_ =
        renderCoverage(QRect(QPoint(0, 0), pixels), likelyInk, drawText, buffer_, c, offset);
    ink_ = c.ink;
    coverage_ = std::move(c.bytes);
    pixels_ = pixels;
    // Coloured in place, over the drawing.
    coloredOffset_ = offset;
    if (!ink_.isEmpty()) {
        colored_ = QImage(reinterpret_cast<uchar*>(buffer_.data() + coloredOffset_), ink_.width(),
                          ink_.height(), bufferStride_ * int(sizeof(QRgb)), QImage::Format_RGB32);
    }
}

int TextMask::renderCoverage(const QRect& all, const QRect& likelyInk,
                             const std::function<void(QPainter&)>& drawText,
                             std::vector<QRgb>& buffer, Coverage& out, size_t& inkOffset) {
    // Drawn into the area where the ink is expected first (a small picture, quick
    // to clear and scan), into the whole picture when ink reaches an edge of that
    // area that is not an edge of the picture.
    QRect area = likelyInk.isValid() ? likelyInk.adjusted(-2, -2, 2, 2) & all : all;
    if (area.isEmpty()) area = all;
    while (!renderArea(area, all, drawText, buffer, out, inkOffset) && area != all) area = all;
    return area.width();
}

bool TextMask::renderArea(const QRect& area, const QRect& all,
                          const std::function<void(QPainter&)>& drawText, std::vector<QRgb>& buffer,
                          Coverage& out, size_t& inkOffset) {
    out = Coverage();
    const int w = area.width();
    const int h = area.height();
    const size_t needed = size_t(w) * size_t(h);
    // A much smaller caption gives the memory back.
    if (buffer.size() < needed || buffer.size() > 4 * needed) buffer = std::vector<QRgb>(needed);
    // Drawn white on black in the screen's own format: the raster engine blends
    // into it on this thread with the same coverage as into the window, and each
    // channel ends up holding that coverage.
    QImage part(reinterpret_cast<uchar*>(buffer.data()), w, h, w * int(sizeof(QRgb)),
                QImage::Format_RGB32);
    part.fill(Qt::black);
    {
        QPainter p(&part);
        p.translate(-area.topLeft());
        p.setPen(Qt::white);
        drawText(p);
    }
    const QRgb* pixels = buffer.data();
    int top = h;
    int bottom = -1;
    int left = w;
    int right = -1;
    const auto inked = [](QRgb c) { return (c & 0xff) != 0; };
    for (int y = 0; y < h; ++y) {
        const QRgb* row = pixels + size_t(y) * size_t(w);
        const QRgb* end = row + w;
        const QRgb* first = std::find_if(row, end, inked);
        if (first == end) continue;
        const QRgb* last = end - 1;
        while (!inked(*last)) --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, int(first - row));
        right = std::max(right, int(last - row));
    }
    if (bottom < 0) return area == all;  // no ink here: none at all only if this is all
    const QRect ink(QPoint(left, top), QPoint(right, bottom));
    // Ink on an edge of the area that lies inside the picture may go on beyond it.
    const bool cut = (ink.left() == 0 && area.left() > all.left()) ||
                     (ink.top() == 0 && area.top() > all.top()) ||
                     (ink.right() == w - 1 && area.right() < all.right()) ||
                     (ink.bottom() == h - 1 && area.bottom() < all.bottom());
    if (cut) return false;
    out.ink = ink.translated(area.topLeft());
    out.bytes.resize(size_t(ink.width()) * size_t(ink.height()));
    uchar* to = out.bytes.data();
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        const QRgb* in = pixels + size_t(y) * size_t(w) + left;
        for (int x = 0; x < ink.width(); ++x) *to++ = uchar(in[x] & 0xff);
    }
    inkOffset = size_t(top) * size_t(w) + size_t(left);
    return true;
}

GlyphDecline TextMask::renderText(const QSize& pixels, const QFont& font, int flags,
                                  const QString& text) {
    glyphsReused_ = 0;
    const GlyphDecline why =
        fastPathOff("glyphs") ? GlyphDecline::TurnedOff : composeGlyphs(pixels, font, flags, text);
    if (why == GlyphDecline::None) return why;
    // Where the glyphs' boxes fall once the line is placed as drawText places it.
    const QRect all(QPoint(0, 0), pixels);
    const QFontMetrics metrics(font);
    const QRect line = metrics.boundingRect(all, flags, text);
    const QRect glyphs = metrics.tightBoundingRect(text);
    // Lines over, through or under the text reach beyond the glyphs.
    const bool lines = font.underline() || font.overline() || font.strikeOut();
    const QRect likelyInk =
        lines ? QRect() : glyphs.translated(line.left(), line.top() + metrics.ascent());
    render(pixels, likelyInk, [&](QPainter& p) {
        p.setFont(font);
        p.drawText(QRect(QPoint(0, 0), pixels), flags, text);
    });
    return why;
}

GlyphDecline TextMask::composeGlyphs(const QSize& pixels, const QFont& font, int flags,
                                     const QString& text) {
    const GlyphPlacement placed = placeGlyphs(pixels, font, flags, text);
    if (placed.declined != GlyphDecline::None) return placed.declined;
    if (font != tilesFont_ || pixels != tilesPixels_) {
        tiles_.clear();
        tilesFont_ = font;
        tilesPixels_ = pixels;
    }
    const QRect all(QPoint(0, 0), pixels);
    const size_t count = placed.glyphs.size();
    std::vector<size_t> parts;  // into tiles_
    parts.reserve(count);
    ++useClock_;
    int reused = 0;
    for (size_t i = 0; i < count; ++i) {
        const quint32 glyph = placed.glyphs[i];
        const QPointF origin = placed.positions[i];
        // Placed as the painter places it: to the nearest 1/64 pixel.
        const QPoint at(qRound(origin.x() * 64), qRound(origin.y() * 64));
        auto found = std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile& t) {
            return t.glyph == glyph && t.at == at && t.face == placed.font;
        });
        if (found == tiles_.end()) {
            Tile t;
            t.face = placed.font;
            t.glyph = glyph;
            t.at = at;
            const QRect likely = placed.font.boundingRect(glyph).translated(origin).toAlignedRect();
            QGlyphRun run;
            run.setRawFont(placed.font);
            run.setGlyphIndexes({glyph});
            run.setPositions({origin});
            size_t unused = 0;
            renderCoverage(
                all, likely, [&](QPainter& p) { p.drawGlyphRun(QPointF(0, 0), run); }, glyphBuffer_,
                t.coverage, unused);
            tiles_.push_back(std::move(t));
            found = tiles_.end() - 1;
        } else {
            ++reused;
        }
        found->used = useClock_;
        parts.push_back(size_t(found - tiles_.begin()));
    }
    // Each pixel inked by one glyph at most, or the whole caption is drawn.
    QRect ink;
    for (size_t i = 0; i < count; ++i) {
        const QRect a = tiles_[parts[i]].coverage.ink;
        if (a.isEmpty()) continue;
        for (size_t j = i + 1; j < count; ++j) {
            if (a.intersects(tiles_[parts[j]].coverage.ink)) return GlyphDecline::Overlapping;
        }
        ink |= a;
    }
    clear();
    pixels_ = pixels;
    ink_ = ink;
    const int w = ink.width();
    const int h = ink.height();
    coverage_.assign(size_t(w) * size_t(h), 0);
    for (const size_t part : parts) {
        const Coverage& c = tiles_[part].coverage;
        const QRect a = c.ink;
        if (a.isEmpty()) continue;
        const uchar* from = c.bytes.data();
        uchar* to = coverage_.data() + size_t(a.top() - ink.top()) * size_t(w) +
                    size_t(a.left() - ink.left());
        for (int y = 0; y < a.height(); ++y, from += a.width(), to += w) {
            std::copy_n(from, a.width(), to);
        }
    }
    if (!ink.isEmpty()) {
        const size_t needed = size_t(w) * size_t(h);
        if (buffer_.size() < needed || buffer_.size() > 4 * needed) {
            buffer_ = std::vector<QRgb>(needed);
        }
        bufferStride_ = w;
        coloredOffset_ = 0;
        colored_ = QImage(reinterpret_cast<uchar*>(buffer_.data()), w, h, w * int(sizeof(QRgb)),
                          QImage::Format_RGB32);
    }
    // The glyphs kept take up to a few captions' worth of coverage: the least
    // recently used go first.
    const size_t budget = std::max<size_t>(size_t(4) * coverage_.size(), size_t(1) << 20);
    size_t kept = 0;
    for (const Tile& t : tiles_) kept += t.coverage.bytes.size();
    while (kept > budget && tiles_.size() > count) {
        auto oldest =
            std::min_element(tiles_.begin(), tiles_.end(),
                             [](const Tile& a, const Tile& b) { return a.used < b.used; });
        if (oldest->used == useClock_) break;
        kept -= oldest->coverage.bytes.size();
        tiles_.erase(oldest);
    }
    glyphsReused_ = reused;
    return GlyphDecline::None;
}

const QImage& TextMask::colored(QRgb text, QRgb back) {
    text |= 0xff000000;
    back |= 0xff000000;
    if (coloredValid_ && text == text_ && back == back_) return colored_;
    // Pixels without ink keep the background they were given for these glyphs.
    const bool backKept = coloredValid_ && back == back_;
    text_ = text;
    back_ = back;
    coloredValid_ = true;
    // Each coverage value stands for one colour.
    std::array<QRgb, 256> shade{};
    shade[0] = back;
    shade[255] = text;
    for (uint c = 1; c < 255; ++c) shade[c] = byteMul(text, c) + byteMul(back, 255 - c);
    const int w = ink_.width();
    const int h = ink_.height();
    // Written straight into the part of the buffer colored_ shows, eight pixels
    // at a time where they have the same coverage: most of the ink's rectangle
    // is either outside the glyphs or inside them.
    constexpr int kBlock = 8;
    const uchar* a = coverage_.data();
    QRgb* row = buffer_.data() + coloredOffset_;
    for (int y = 0; y < h; ++y, row += bufferStride_) {
        int x = 0;
        for (; x + kBlock <= w; x += kBlock, a += kBlock) {
            std::uint64_t block = 0;
            std::memcpy(&block, a, kBlock);
            if (block == 0) {
                if (!backKept) std::fill_n(row + x, kBlock, back);
            } else if (block == ~std::uint64_t(0)) {
                std::fill_n(row + x, kBlock, text);
            } else {
                for (int i = 0; i < kBlock; ++i) row[x + i] = shade[a[i]];
            }
        }
        for (; x < w; ++x) row[x] = shade[*a++];
    }
    return colored_;
}

}  // namespace fc::ui
