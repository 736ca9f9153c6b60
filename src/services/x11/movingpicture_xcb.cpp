// The X11 backend: the strip is a child window of the program's window with the
// strip's colour as its background; the picture is a pixmap the X server keeps.
// A move is two requests and no reply: copy the pixmap to its new place, and let
// the server fill where it was from the strip's background. Moving a window with
// the picture as its background would cost the server far more: a window's move
// copies its contents over themselves, which the server cannot do as one memcpy.
#include "services/movingpicture.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <limits>

// Last: it brings in Xlib, whose macros clash with Qt's names.
#include "services/x11/x11display.h"

namespace fc::services {
namespace {

using x11::Reply;

// X11 coordinates and sizes are 16 bits wide.
constexpr int kMaxExtent = std::numeric_limits<std::int16_t>::max();

bool fitsX11(const QRect& r) {
    return !r.isEmpty() && r.width() <= kMaxExtent && r.height() <= kMaxExtent &&
           r.left() >= std::numeric_limits<std::int16_t>::min() && r.left() <= kMaxExtent &&
           r.top() >= std::numeric_limits<std::int16_t>::min() && r.top() <= kMaxExtent;
}

std::int16_t clamp16(int v) {
    return static_cast<std::int16_t>(std::clamp<int>(v, std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

// Whether pixels of `depth` on the window's visual are laid out as Qt's RGB32:
// 32 bits per pixel in the host's byte order, red, green and blue in the low 24.
bool takesRgb32(xcb_connection_t* c, xcb_visualid_t visual, std::uint8_t depth) {
    if (depth != 24 && depth != 32) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto hostOrder =
        Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != hostOrder) return false;
    bool format = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem != 0; xcb_format_next(&f)) {
        if (f.data->depth == depth) format = f.data->bits_per_pixel == 32;
    }
    if (!format) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem != 0; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem != 0; xcb_depth_next(&d)) {
            if (d.data->depth != depth) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != visual) continue;
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       v.data->red_mask == 0xff0000 && v.data->green_mask == 0x00ff00 &&
                       v.data->blue_mask == 0x0000ff;
            }
        }
    }
    return false;
}

class XcbMovingPicture final : public MovingPicture, public QAbstractNativeEventFilter {
public:
    XcbMovingPicture(xcb_connection_t* c, xcb_window_t parent, std::uint8_t depth)
        : c_(c), parent_(parent), depth_(depth) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~XcbMovingPicture() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (pixmap_ != 0) xcb_free_pixmap(c_, pixmap_);
        if (gc_ != 0) xcb_free_gc(c_, gc_);
        if (strip_ != 0) xcb_destroy_window(c_, strip_);
        xcb_flush(c_);
    }

    bool setStrip(const QRect& strip, QRgb fill) override {
        if (!fitsX11(strip)) return false;
        const std::uint32_t pixel = pixelOf(fill);
        if (strip_ == 0) {
            strip_ = xcb_generate_id(c_);
            // Exposures are the only events: what the server uncovers it fills with
            // the strip's colour, and the picture is copied in again.
            const std::uint32_t values[] = {pixel, XCB_EVENT_MASK_EXPOSURE};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, strip_, parent_, clamp16(strip.x()),
                              clamp16(strip.y()), static_cast<std::uint16_t>(strip.width()),
                              static_cast<std::uint16_t>(strip.height()), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
            gc_ = xcb_generate_id(c_);
            // No GraphicsExpose/NoExpose event after every copy.
            const std::uint32_t noExposures = 0;
            xcb_create_gc(c_, gc_, strip_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            xcb_map_window(c_, strip_);
        } else if (strip != stripRect_ || pixel != stripPixel_) {
            const std::uint32_t geometry[] = {static_cast<std::uint32_t>(clamp16(strip.x())),
                                              static_cast<std::uint32_t>(clamp16(strip.y())),
                                              static_cast<std::uint32_t>(strip.width()),
                                              static_cast<std::uint32_t>(strip.height())};
            xcb_configure_window(c_, strip_,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 geometry);
            xcb_change_window_attributes(c_, strip_, XCB_CW_BACK_PIXEL, &pixel);
            xcb_clear_area(c_, 0, strip_, 0, 0, 0, 0);
            drawPicture();
        }
        stripRect_ = strip;
        stripPixel_ = pixel;
        xcb_flush(c_);
        return true;
    }

    bool setPicture(const QImage& image) override {
        if (strip_ == 0 || image.isNull() || !fitsX11(image.rect())) return false;
        const QImage rgb = image.format() == QImage::Format_RGB32
                               ? image
                               : image.convertToFormat(QImage::Format_RGB32);
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        // A picture too big for the server is refused here, not later as an error.
        const xcb_void_cookie_t made = xcb_create_pixmap_checked(
            c_, depth_, pixmap, parent_, static_cast<std::uint16_t>(rgb.width()),
            static_cast<std::uint16_t>(rgb.height()));
        if (Reply<xcb_generic_error_t> error{xcb_request_check(c_, made)}) return false;
        upload(pixmap, rgb);
        if (pixmap_ != 0) xcb_free_pixmap(c_, pixmap_);
        pixmap_ = pixmap;
        if (pictureSize_ != rgb.size()) {
            clear(QRect(at_, pictureSize_));
            pictureSize_ = rgb.size();
        }
        drawPicture();
        xcb_flush(c_);
        return true;
    }

    void moveTo(QPoint at) override {
        if (at == at_) return;
        const QRect before(at_, pictureSize_);
        at_ = at;
        if (pixmap_ == 0) return;
        // The picture at its new place, copied from the server's own copy, and the
        // strip's colour where it was and is no more.
        drawPicture();
        const QRect after(at_, pictureSize_);
        if (before.y() == after.y() && before.intersects(after)) {
            // Sideways by a little, as a scrolling title moves: one column band.
            if (after.x() < before.x()) {
                clear(QRect(QPoint(after.right() + 1, before.y()), before.bottomRight()));
            } else {
                clear(QRect(before.topLeft(), QPoint(after.left() - 1, before.bottom())));
            }
        } else {
            for (const QRect& r : QRegion(before).subtracted(after)) clear(r);
        }
        xcb_flush(c_);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (strip_ == 0 || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_EXPOSE) return false;
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (expose->window != strip_) return false;
        // The server has filled what it uncovered; the picture goes back in at the
        // last of a series.
        if (expose->count == 0) {
            drawPicture();
            xcb_flush(c_);
        }
        return true;
    }

private:
    std::uint32_t pixelOf(QRgb rgb) const {
        // On a 32-bit visual the top byte is alpha: opaque.
        return depth_ == 32 ? (rgb | 0xff000000u) : (rgb & 0x00ffffffu);
    }

    void drawPicture() {
        if (pixmap_ == 0) return;
        xcb_copy_area(c_, pixmap_, strip_, gc_, 0, 0, clamp16(at_.x()), clamp16(at_.y()),
                      static_cast<std::uint16_t>(pictureSize_.width()),
                      static_cast<std::uint16_t>(pictureSize_.height()));
    }

    void clear(const QRect& r) {
        const QRect inStrip = r & QRect(QPoint(0, 0), stripRect_.size());
        if (inStrip.isEmpty()) return;
        xcb_clear_area(c_, 0, strip_, static_cast<std::int16_t>(inStrip.x()),
                       static_cast<std::int16_t>(inStrip.y()),
                       static_cast<std::uint16_t>(inStrip.width()),
                       static_cast<std::uint16_t>(inStrip.height()));
    }

    // In bands of rows that fit a request, and no bigger than a few hundred kB, so
    // one upload never holds the server up for long.
    void upload(xcb_pixmap_t pixmap, const QImage& rgb) {
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pixmap, 0, nullptr);
        constexpr std::size_t kHeader = 28;  // bytes of a PutImage request before its data
        const std::size_t maxRequest = std::size_t(xcb_get_maximum_request_length(c_)) * 4;
        const std::size_t limit = std::min<std::size_t>(maxRequest - kHeader, 256 * 1024);
        const auto rowBytes = static_cast<std::size_t>(rgb.bytesPerLine());
        const int rows = std::max(1, static_cast<int>(limit / rowBytes));
        for (int y = 0; y < rgb.height(); y += rows) {
            const int n = std::min(rows, rgb.height() - y);
            xcb_put_image(
                c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(rgb.width()),
                static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, depth_,
                static_cast<std::uint32_t>(rowBytes * std::size_t(n)), rgb.constScanLine(y));
        }
        xcb_free_gc(c_, gc);
    }

    xcb_connection_t* c_;
    xcb_window_t parent_;
    std::uint8_t depth_;
    xcb_window_t strip_ = 0;
    xcb_gcontext_t gc_ = 0;
    QRect stripRect_;
    std::uint32_t stripPixel_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    QSize pictureSize_;
    QPoint at_;
};

}  // namespace

std::unique_ptr<MovingPicture> createXcbMovingPicture(QWindow* window) {
    xcb_connection_t* c = x11::qtConnection();
    // Only a window that is on the screen already: asking for its id would create it.
    if (c == nullptr || window == nullptr || window->handle() == nullptr) return nullptr;
    const auto parent = static_cast<xcb_window_t>(window->winId());
    const auto geometryCookie = xcb_get_geometry(c, parent);
    const auto attributesCookie = xcb_get_window_attributes(c, parent);
    const Reply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(c, geometryCookie, nullptr)};
    const Reply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr)};
    if (!geometry || !attributes || !takesRgb32(c, attributes->visual, geometry->depth)) {
        return nullptr;
    }
    return std::make_unique<XcbMovingPicture>(c, parent, geometry->depth);
}

}  // namespace fc::services
