// The layer's named properties: reads and writes of windows, of every component's
// place and size, and (through kinds.h) of each kind's own properties; writes from
// worker threads queued for the UI thread.
#include "ui/layer/layer.h"

#include "services/core/threads.h"
#include "ui/layer/kinds.h"
#include "ui/layer/layer_impl.h"

#include <algorithm>

namespace fc::ui {
namespace {

// The four place and size properties: the only ones a closed window answers, from its design, and
// the only ones besides FontSize and Period that followers never receive.
bool isGeometry(Prop p) {
    return p == Prop::Left || p == Prop::Top || p == Prop::Width || p == Prop::Height;
}

// Any property other than Left, Top and Width reads as the height, so callers pass only geometry.
// For QRect(10, 20, 300, 200), Top gives 20 and Height gives 200.
int rectPart(const QRect& r, Prop p) {
    switch (p) {
        case Prop::Left:
            return r.x();
        case Prop::Top:
            return r.y();
        case Prop::Width:
            return r.width();
        default:
            return r.height();
    }
}

// Moves keep the size, resizes keep the position.
void setRectPart(QRect& r, Prop p, int v) {
    // Anything other than Left, Top or Width sets the height, as in rectPart(). Left = 50 on (10,
    // 20, 300, 200) gives (50, 20, 300, 200).
    switch (p) {
        case Prop::Left:
            r.moveLeft(v);
            break;
        case Prop::Top:
            r.moveTop(v);
            break;
        case Prop::Width:
            r.setWidth(v);
            break;
        default:
            r.setHeight(v);
            break;
    }
}

// Positions may be negative down to -kMaxCoordinate; sizes below clamp at 0, so a Width of -5 is
// written as 0.
std::int64_t clampCoord(std::int64_t v) {
    return std::clamp<std::int64_t>(v, -kMaxCoordinate, kMaxCoordinate);
}
std::int64_t clampSize(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, kMaxCoordinate); }

// Clamped to the 32-bit range before the narrowing cast, so 5000000000 becomes 2147483647 instead
// of wrapping.
int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// An open window's place comes from its outer frame; a component's comes from its widget, or from
// its stored place when it has none, as with timers. Other properties go to the kind, and
// fatalError() when it has none.
std::int64_t Layer::readNumber(const Ref& ref, Prop prop) {
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) {
        // Places and sizes of a closed window come from its design.
        const WindowDesign* wd = design(ref.window);
        if (!isGeometry(prop) || wd == nullptr) {
            fatalError(QStringLiteral("读取组件属性时发现指定窗口尚未载入"));
        }
        if (ref.component.isEmpty())
            return rectPart(QRect(wd->storedPosition, wd->outerSize), prop);
        const ComponentDesign* c = d_->designComponent(ref.window, ref.component);
        // A component missing from a closed window's design reads 0 here, while an open window
        // without it stops the program.
        return c != nullptr ? rectPart(c->place, prop) : 0;
    }
    if (ref.component.isEmpty()) {
        if (isGeometry(prop)) return rectPart(Impl::outerRect(*w), prop);
        // The stored colour, as last written, not one read back from the palette.
        if (prop == Prop::BackColor) return w->background;
        fatalError(QStringLiteral("窗口不支持读取此属性"));
    }
    OpenComponent* c = d_->component(*w, ref.component);
    if (isGeometry(prop)) return rectPart(c->widget ? c->widget->geometry() : c->place, prop);
    std::int64_t value = 0;
    if (readKindNumber(*c, prop, value)) return value;
    fatalError(QStringLiteral("组件 %1 不支持读取此属性").arg(ref.component));
}

void Layer::writeNumber(const Ref& ref, Prop prop, std::int64_t value) {
    // A worker's write is queued under its thread's handle, so that endThread() can apply or drop
    // it; on the UI thread it runs this method again, followers included.
    if (!onUiThread()) {
        d_->queue.post(services::currentThread(),
                       [this, ref, prop, value] { writeNumber(ref, prop, value); });
        return;
    }
    const bool geometry = isGeometry(prop);
    // Followers get the value before clamping, and a follower's own followers get it in turn
    // through the same call.
    if (!geometry && prop != Prop::FontSize && prop != Prop::Period) {
        for (const Ref& follower : d_->followersOf(ref)) writeNumber(follower, prop, value);
    }
    if (geometry) {
        value = (prop == Prop::Left || prop == Prop::Top) ? clampCoord(value) : clampSize(value);
    }
    const int v = toInt(value);

    OpenWindow* w = d_->find(ref.window);
    // Writing to a closed window's geometry changes its design, and readNumber() reads that back.
    if (w == nullptr) {
        // Places and sizes of a closed window go into its design.
        auto dit = d_->designs.find(ref.window);
        if (!geometry || dit == d_->designs.end()) {
            fatalError(QStringLiteral("修改组件属性时发现指定窗口尚未载入"));
        }
        WindowDesign& wd = dit->second;
        if (ref.component.isEmpty()) {
            QRect r(wd.storedPosition, wd.outerSize);
            setRectPart(r, prop, v);
            wd.storedPosition = r.topLeft();
            wd.outerSize = r.size();
        } else if (ComponentDesign* c = d_->designComponent(ref.window, ref.component)) {
            setRectPart(c->place, prop, v);
        } else {
            fatalError(QStringLiteral("窗口 %1 中没有组件 %2").arg(ref.window, ref.component));
        }
        return;
    }

    if (ref.component.isEmpty()) {
        TopWindow* tw = w->widget.get();
        // Through place(), so a borderless window sized to cover a screen enters the full-screen
        // state, and leaves it when it no longer covers one.
        if (geometry) {
            QRect r = Impl::outerRect(*w);
            setRectPart(r, prop, v);
            Impl::place(*w, r);
            return;
        }
        if (prop == Prop::BackColor) {
            w->background = static_cast<Color>(value);
            applyBackground(tw, w->background);
            return;
        }
        fatalError(QStringLiteral("窗口不支持修改此属性"));
    }

    OpenComponent* c = d_->component(*w, ref.component);
    if (geometry) {
        // A widgetless component starts from its stored place; placeKind() decides where the new
        // rectangle is kept.
        QRect r = c->widget ? c->widget->geometry() : c->place;
        setRectPart(r, prop, v);
        placeKind(*c, r);
        return;
    }
    // The kind is told whether the window waits to be destroyed.
    if (writeKindNumber(*c, w->pending, prop, value)) return;
    fatalError(QStringLiteral("组件 %1 不支持修改此属性").arg(ref.component));
}

QString Layer::readText(const Ref& ref, Prop prop) {
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) fatalError(QStringLiteral("读取组件属性时发现指定窗口尚未载入"));
    if (ref.component.isEmpty()) fatalError(QStringLiteral("窗口不支持读取此属性"));
    OpenComponent* c = d_->component(*w, ref.component);
    QString text;
    if (!readKindText(*c, prop, text))
        fatalError(QStringLiteral("组件 %1 不支持读取此属性").arg(ref.component));
    // An empty text reads as absent.
    return text.isEmpty() ? QString() : text;
}

// Followers are written before this window is looked up, so they change even when this call then
// stops at fatalError().
void Layer::writeText(const Ref& ref, Prop prop, const QString& value) {
    if (!onUiThread()) {
        d_->queue.post(services::currentThread(),
                       [this, ref, prop, value] { writeText(ref, prop, value); });
        return;
    }
    // A screen reader hears the display alone: a follower shows captions quietly
    // and is told nothing.
    if (prop != Prop::Announcement) {
        for (const Ref& follower : d_->followersOf(ref)) {
            writeText(follower, prop == Prop::Caption ? Prop::QuietCaption : prop, value);
        }
    }
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) fatalError(QStringLiteral("修改组件属性时发现指定窗口尚未载入"));
    if (ref.component.isEmpty()) fatalError(QStringLiteral("窗口不支持修改此属性"));
    OpenComponent* c = d_->component(*w, ref.component);
    if (!writeKindText(*c, prop, value))
        fatalError(QStringLiteral("组件 %1 不支持修改此属性").arg(ref.component));
}

// Queued under the same thread handle as that thread's writes, so `fn` runs after them and is
// settled with them by endThread().
void Layer::runOnUiThread(std::function<void()> fn) {
    if (onUiThread()) {
        fn();
        return;
    }
    d_->queue.post(services::currentThread(), std::move(fn));
}

}  // namespace fc::ui
