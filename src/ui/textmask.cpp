#include "ui/textmask.h"

#include <QPainter>

#include <algorithm>
#include <array>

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
    const QRect all(QPoint(0, 0), pixels);
    // Drawn into the area where the ink is expected first (a small picture, quick
    // to clear and scan), into the whole picture when ink reaches an edge of that
    // area that is not an edge of the picture.
    QRect area = likelyInk.isValid() ? likelyInk.adjusted(-2, -2, 2, 2) & all : all;
    if (area.isEmpty()) area = all;
    while (!renderArea(area, all, drawText) && area != all) area = all;
    pixels_ = pixels;
}

bool TextMask::renderArea(const QRect& area, const QRect& all,
                          const std::function<void(QPainter&)>& drawText) {
    const int w = area.width();
    const int h = area.height();
    const size_t needed = size_t(w) * size_t(h);
    // A much smaller caption gives the memory back.
    if (buffer_.size() < needed || buffer_.size() > 4 * needed) {
        buffer_ = std::vector<QRgb>(needed);
    }
    bufferStride_ = w;
    // Drawn white on black in the screen's own format: the raster engine blends
    // into it on this thread with the same coverage as into the window, and each
    // channel ends up holding that coverage.
    QImage part(reinterpret_cast<uchar*>(buffer_.data()), w, h, w * int(sizeof(QRgb)),
                QImage::Format_RGB32);
    part.fill(Qt::black);
    {
        QPainter p(&part);
        p.translate(-area.topLeft());
        p.setPen(Qt::white);
        drawText(p);
    }
    const QRgb* pixels = buffer_.data();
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
    ink_ = ink.translated(area.topLeft());
    coverage_.resize(size_t(ink.width()) * size_t(ink.height()));
    uchar* out = coverage_.data();
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        const QRgb* in = pixels + size_t(y) * size_t(w) + left;
        for (int x = 0; x < ink.width(); ++x) *out++ = uchar(in[x] & 0xff);
    }
    coloredOffset_ = size_t(top) * size_t(w) + size_t(left);
    colored_ = QImage(reinterpret_cast<uchar*>(buffer_.data() + coloredOffset_), ink.width(),
                      ink.height(), w * int(sizeof(QRgb)), QImage::Format_RGB32);
    return true;
}

const QImage& TextMask::colored(QRgb text, QRgb back) {
    text |= 0xff000000;
    back |= 0xff000000;
    if (coloredValid_ && text == text_ && back == back_) return colored_;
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
    const uchar* a = coverage_.data();
    // Written straight into the part of the buffer colored_ shows.
    QRgb* row = buffer_.data() + coloredOffset_;
    for (int y = 0; y < h; ++y, row += bufferStride_) {
        for (int x = 0; x < w; ++x) row[x] = shade[*a++];
    }
    return colored_;
}

}  // namespace fc::ui
