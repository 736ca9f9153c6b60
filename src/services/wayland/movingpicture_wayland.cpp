// The Wayland backend: the strip is a sub-surface of the program's window with one
// buffer, the picture with a strip's width of the strip's colour on either side.
// A move only changes which part of that buffer the strip shows (wp_viewporter's
// source rectangle) and commits the sub-surface: no new buffer, nothing drawn by
// the program, and nothing for the compositor to take in but a new rectangle.
// The sub-surface is desynchronised from the window, so a move is shown without
// the window committing anything.
#include "services/movingpicture.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "viewporter-client-protocol.h"

#include <algorithm>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(lcWayland, "fc.wayland", QtInfoMsg)

namespace fc::services {
namespace {

// Wider than that, a compositor drawing with the GPU may not take the buffer as
// one texture; the caller then draws as usual.
constexpr int kMaxBufferWidth = 16384;
constexpr qint64 kMaxBufferBytes = qint64(256) << 20;

struct Globals {
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    const auto bind = [&](const wl_interface* i) { return wl_registry_bind(registry, name, i, 1); };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && g->compositor == nullptr) {
        g->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface));
    } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 &&
               g->subcompositor == nullptr) {
        g->subcompositor = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && g->shm == nullptr) {
        g->shm = static_cast<wl_shm*>(bind(&wl_shm_interface));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 &&
               g->viewporter == nullptr) {
        g->viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface));
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

// One shared-memory buffer of XRGB8888 pixels, which is Qt's RGB32 in memory.
class ShmBuffer {
public:
    static std::unique_ptr<ShmBuffer> create(wl_shm* shm, QSize size) {
        const qint64 stride = qint64(size.width()) * 4;
        const qint64 bytes = stride * size.height();
        if (size.isEmpty() || bytes > kMaxBufferBytes) return nullptr;
        const int fd = memfd_create("fc-moving-picture", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        auto b = std::unique_ptr<ShmBuffer>(new ShmBuffer(size, std::size_t(bytes)));
        if (ftruncate(fd, bytes) == 0) {
            void* data =
                mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (data != MAP_FAILED) {
                b->data_ = static_cast<uchar*>(data);
                wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
                b->buffer_ = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(),
                                                       static_cast<std::int32_t>(stride),
                                                       WL_SHM_FORMAT_XRGB8888);
                wl_shm_pool_destroy(pool);
            }
        }
        close(fd);
        return b->buffer_ != nullptr ? std::move(b) : nullptr;
    }
    ~ShmBuffer() {
        if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
        if (data_ != nullptr) munmap(data_, bytes_);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_; }
    QSize size() const { return size_; }
    QRgb* row(int y) const {
        return reinterpret_cast<QRgb*>(data_ + std::size_t(y) * std::size_t(size_.width()) * 4);
    }

private:
    ShmBuffer(QSize size, std::size_t bytes) : size_(size), bytes_(bytes) {}
    QSize size_;
    std::size_t bytes_;
    uchar* data_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

class WaylandMovingPicture final : public MovingPicture {
public:
    WaylandMovingPicture(wl_display* display, wl_event_queue* queue, wl_registry* registry,
                         const Globals& g, wl_surface* parent)
        : display_(display), queue_(queue), registry_(registry), g_(g), parent_(parent) {
        surface_ = wl_compositor_create_surface(g_.compositor);
        subsurface_ = wl_subcompositor_get_subsurface(g_.subcompositor, surface_, parent_);
        wl_subsurface_set_desync(subsurface_);
        viewport_ = wp_viewporter_get_viewport(g_.viewporter, surface_);
        // Input goes through to the window, which Qt knows; the strip is opaque.
        wl_region* none = wl_compositor_create_region(g_.compositor);
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
    }

    ~WaylandMovingPicture() override {
        // Gone at once: a destroyed sub-surface is unmapped immediately.
        wp_viewport_destroy(viewport_);
        wl_subsurface_destroy(subsurface_);
        wl_surface_destroy(surface_);
        buffer_.reset();
        previous_.reset();
        wp_viewporter_destroy(g_.viewporter);
        wl_subcompositor_destroy(g_.subcompositor);
        wl_shm_destroy(g_.shm);
        wl_compositor_destroy(g_.compositor);
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_event_queue_destroy(queue_);
    }

    bool setStrip(const QRect& strip, QRgb fill) override {
        if (strip.isEmpty() || 2 * qint64(strip.width()) > kMaxBufferWidth) return false;
        const bool moved = strip.topLeft() != strip_.topLeft() || !placed_;
        const bool rebuild = strip.size() != strip_.size() || fill != fill_;
        strip_ = strip;
        fill_ = fill;
        if (moved) {
            // A sub-surface's place is the window's state: it takes effect with the
            // window's next commit, which is made here (Qt has nothing pending on
            // its surface between its own paints).
            wl_subsurface_set_position(subsurface_, strip.x(), strip.y());
            wl_surface_commit(parent_);
            placed_ = true;
        }
        if (rebuild && !picture_.isNull() && !build()) return false;
        if (rebuild && !picture_.isNull()) present();
        wl_display_flush(display_);
        return true;
    }

    bool setPicture(const QImage& image) override {
        if (strip_.isEmpty() || image.isNull()) return false;
        const qint64 width = 2 * qint64(strip_.width()) + image.width();
        if (width > kMaxBufferWidth) return false;
        picture_ = image.format() == QImage::Format_RGB32
                       ? image
                       : image.convertToFormat(QImage::Format_RGB32);
        if (!build()) {
            picture_ = QImage();
            return false;
        }
        present();
        return true;
    }

    void moveTo(QPoint at) override {
        if (at == at_) return;
        const bool rows = at.y() != at_.y();
        at_ = at;
        if (picture_.isNull()) return;
        if (rows && !build()) return;
        present();
    }

private:
    // The buffer: the strip's rows, the picture's columns with a strip's width of
    // the strip's colour before and after it. Where the picture is in the strip
    // is then only where the strip's view of the buffer starts.
    bool build() {
        const QSize size(2 * strip_.width() + picture_.width(), strip_.height());
        if (size.width() > kMaxBufferWidth) return false;
        std::unique_ptr<ShmBuffer> b = ShmBuffer::create(g_.shm, size);
        if (b == nullptr) return false;
        const QRgb fill = fill_ | 0xff000000u;
        for (int y = 0; y < size.height(); ++y) {
            QRgb* row = b->row(y);
            const int from = y - at_.y();
            if (from < 0 || from >= picture_.height()) {
                std::fill(row, row + size.width(), fill);
                continue;
            }
            std::fill(row, row + strip_.width(), fill);
            std::memcpy(row + strip_.width(), picture_.constScanLine(from),
                        std::size_t(picture_.width()) * 4);
            std::fill(row + strip_.width() + picture_.width(), row + size.width(), fill);
        }
        // The one before stays until this one is shown: the compositor may still
        // read it.
        previous_ = std::move(buffer_);
        buffer_ = std::move(b);
        attach_ = true;
        return true;
    }

    void present() {
        if (buffer_ == nullptr) return;
        // Events on the queue of this strip (buffer releases) are not waited for;
        // they are only taken off the queue.
        wl_display_dispatch_queue_pending(display_, queue_);
        if (attach_) {
            wl_surface_attach(surface_, buffer_->buffer(), 0, 0);
            wp_viewport_set_destination(viewport_, strip_.width(), strip_.height());
            wl_region* opaque = wl_compositor_create_region(g_.compositor);
            wl_region_add(opaque, 0, 0, strip_.width(), strip_.height());
            wl_surface_set_opaque_region(surface_, opaque);
            wl_region_destroy(opaque);
        }
        // The strip shows the buffer's columns from strip width - x on: left of
        // the picture or past its end, the strip's colour alone.
        const int from = std::clamp(strip_.width() - at_.x(), 0, strip_.width() + picture_.width());
        wp_viewport_set_source(viewport_, wl_fixed_from_int(from), wl_fixed_from_int(0),
                               wl_fixed_from_int(strip_.width()),
                               wl_fixed_from_int(strip_.height()));
        // What changed on the screen: where the picture was and where it is.
        const QRect whole(QPoint(0, 0), strip_.size());
        const QRect damage =
            attach_ ? whole
                    : (QRect(shownAt_, picture_.size()) | QRect(at_, picture_.size())) & whole;
        shownAt_ = at_;
        if (!damage.isEmpty()) {
            wl_surface_damage(surface_, damage.x(), damage.y(), damage.width(), damage.height());
        }
        wl_surface_commit(surface_);
        if (attach_) {
            attach_ = false;
            previous_.reset();
        }
        wl_display_flush(display_);
    }

    wl_display* display_;
    wl_event_queue* queue_;
    wl_registry* registry_;
    Globals g_;
    wl_surface* parent_;
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    std::unique_ptr<ShmBuffer> buffer_;
    std::unique_ptr<ShmBuffer> previous_;
    bool attach_ = false;
    bool placed_ = false;
    QRect strip_;
    QRgb fill_ = 0;
    QImage picture_;
    QPoint at_;
    QPoint shownAt_;
};

}  // namespace

std::unique_ptr<MovingPicture> createWaylandMovingPicture(QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr || window == nullptr || window->handle() == nullptr) return nullptr;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* parent = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (display == nullptr || parent == nullptr) {
        qCInfo(lcWayland) << "the window's Wayland surface is not known: the title is drawn by "
                             "the program";
        return nullptr;
    }
    // The strip's objects live on a queue of their own, never dispatched by Qt.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    Globals g;
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
    if (!answered || g.compositor == nullptr || g.subcompositor == nullptr || g.shm == nullptr ||
        g.viewporter == nullptr) {
        qCInfo(lcWayland).nospace() << "the compositor offers no "
                                    << (g.subcompositor == nullptr ? "wl_subcompositor"
                                        : g.viewporter == nullptr  ? "wp_viewporter"
                                                                   : "wl_compositor or wl_shm")
                                    << ": the title is drawn by the program";
        if (g.viewporter != nullptr) wp_viewporter_destroy(g.viewporter);
        if (g.subcompositor != nullptr) wl_subcompositor_destroy(g.subcompositor);
        if (g.shm != nullptr) wl_shm_destroy(g.shm);
        if (g.compositor != nullptr) wl_compositor_destroy(g.compositor);
        wl_registry_destroy(registry);
        wl_event_queue_destroy(queue);
        return nullptr;
    }
    qCDebug(lcWayland) << "the title moves in a sub-surface";
    return std::make_unique<WaylandMovingPicture>(display, queue, registry, g, parent);
}

}  // namespace fc::services
