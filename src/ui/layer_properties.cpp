// The layer's named properties: reads and writes of windows and components, and
// writes from worker threads queued for the UI thread.
#include "ui/layer.h"

#include "services/threads.h"
#include "ui/colorpicker.h"
#include "ui/editbox.h"
#include "ui/label.h"
#include "ui/layer_impl.h"

#include <QComboBox>
#include <QPushButton>

#include <algorithm>

namespace fc::ui {
namespace {

// These four rectangle parts are the only properties that can be read or written on a window that
// is not open.
bool isGeometry(Prop p) {
    return p == Prop::Left || p == Prop::Top || p == Prop::Width || p == Prop::Height;
}

// Any property other than Left, Top or Width falls to the default and reads as height, so callers
// pass only geometry properties.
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

// Positions are held to ±kMaxCoordinate and sizes to 0..kMaxCoordinate. For example, a width of -5
// becomes 0.
std::int64_t clampCoord(std::int64_t v) {
    return std::clamp<std::int64_t>(v, -kMaxCoordinate, kMaxCoordinate);
}
std::int64_t clampSize(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, kMaxCoordinate); }

}  // namespace

// Reads a numeric property. A window that is not open answers only geometry, taken from its
// design: the stored position and outer size, or a component's place, or 0 if the design lacks
// that component. An open window gives its outer rectangle or its background. An open component
// gives its widget's live geometry and otherwise the property its kind supports. Every other
// combination ends in fatalError, which does not return.
std::int64_t Layer::readNumber(const Ref& ref, Prop prop) {
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) {
        // Places and sizes of a closed window come from its design.
        const WindowDesign* design = this->design(ref.window);
        if (!isGeometry(prop) || design == nullptr) {
            fatalError(QStringLiteral("读取组件属性时发现指定窗口尚未载入"));
        }
        if (ref.component.isEmpty())
            return rectPart(QRect(design->storedPosition, design->outerSize), prop);
        const ComponentDesign* c = d_->designComponent(ref.window, ref.component);
        return c != nullptr ? rectPart(c->place, prop) : 0;
    }
    if (ref.component.isEmpty()) {
        if (isGeometry(prop)) return rectPart(Impl::outerRect(*w), prop);
        if (prop == Prop::BackColor) return w->background;
        fatalError(QStringLiteral("窗口不支持读取此属性"));
    }
    OpenComponent* c = d_->component(*w, ref.component);
    // A component without a widget keeps its rectangle in place, so that is read instead.
    if (isGeometry(prop)) return rectPart(c->widget ? c->widget->geometry() : c->place, prop);
    switch (c->kind) {
        case Kind::Label: {
            auto* label = static_cast<Label*>(c->widget.data());
            switch (prop) {
                case Prop::FontSize:
                    return label->fontSizePoints();
                case Prop::TextColor:
                    return label->textColor();
                case Prop::BackColor:
                    return label->backColor();
                case Prop::HAlign:
                    return static_cast<int>(label->hAlign());
                case Prop::VAlign:
                    return static_cast<int>(label->vAlign());
                default:
                    break;
            }
            break;
        }
        case Kind::Timer:
            if (prop == Prop::Period) return c->period;
            break;
        case Kind::ColorPicker:
            if (prop == Prop::CurrentColor)
                return static_cast<ColorPicker*>(c->widget.data())->color();
            break;
        default:
            break;
    }
    // Every kind and property pair not returned inside the switch lands here, so each supported
    // pair must return there.
    fatalError(QStringLiteral("组件 %1 不支持读取此属性").arg(ref.component));
}

// Off the UI thread, the same call is posted with copies of ref, prop and value, and this returns
// at once. All checks below, including the fatal ones, run later on the UI thread.
void Layer::writeNumber(const Ref& ref, Prop prop, std::int64_t value) {
    if (!onUiThread()) {
        d_->queue.post(services::currentThread(),
                       [this, ref, prop, value] { writeNumber(ref, prop, value); });
        return;
    }
    const bool geometry = isGeometry(prop);
    if (geometry) {
        // Clamped before narrowing, so a width of 2^40 becomes kMaxCoordinate instead of being cut
        // to INT32_MAX.
        value = (prop == Prop::Left || prop == Prop::Top) ? clampCoord(value) : clampSize(value);
    }
    // The narrowed v feeds geometry, alignment and timer period. Colours and font size take the
    // full 64-bit value.
    const int v = static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));

    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) {
        // Places and sizes of a closed window go into its design.
        auto dit = d_->designs.find(ref.window);
        if (!geometry || dit == d_->designs.end()) {
            fatalError(QStringLiteral("修改组件属性时发现指定窗口尚未载入"));
        }
        WindowDesign& design = dit->second;
        if (ref.component.isEmpty()) {
            QRect r(design.storedPosition, design.outerSize);
            setRectPart(r, prop, v);
            // Position and size are written back separately, so a Width write leaves
            // storedPosition as it was, and a Left write leaves outerSize as it was.
            design.storedPosition = r.topLeft();
            design.outerSize = r.size();
        } else if (ComponentDesign* c = d_->designComponent(ref.window, ref.component)) {
            setRectPart(c->place, prop, v);
        } else {
            fatalError(QStringLiteral("窗口 %1 中没有组件 %2").arg(ref.window, ref.component));
        }
        return;
    }

    if (ref.component.isEmpty()) {
        TopWindow* tw = w->widget.get();
        if (geometry) {
            QRect r = Impl::outerRect(*w);
            setRectPart(r, prop, v);
            // The whole outer rectangle goes to Impl::place with only the one part changed.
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
        // The same rectangle is read and written whether or not a widget exists, so a later
        // widget-less read sees the write.
        QRect r = c->widget ? c->widget->geometry() : c->place;
        setRectPart(r, prop, v);
        if (c->widget) {
            c->widget->setGeometry(r);
        } else {
            c->place = r;
        }
        return;
    }
    switch (c->kind) {
        case Kind::Label: {
            auto* label = static_cast<Label*>(c->widget.data());
            switch (prop) {
                case Prop::FontSize:
                    label->setFontSizePoints(value);
                    return;
                case Prop::TextColor:
                    label->setTextColor(static_cast<Color>(value));
                    return;
                case Prop::BackColor:
                    label->setBackColor(static_cast<Color>(value));
                    return;
                case Prop::HAlign:
                    // Alignment is held to 0..2, so 7 becomes 2 and -1 becomes 0.
                    label->setHAlign(static_cast<Align>(std::clamp(v, 0, 2)));
                    return;
                case Prop::VAlign:
                    label->setVAlign(static_cast<Align>(std::clamp(v, 0, 2)));
                    return;
                default:
                    break;
            }
            break;
        }
        case Kind::Timer:
            if (prop == Prop::Period) {
                // A negative period counts as 0, which stops the timer and keeps it stopped.
                const int period = std::max(v, 0);
                // The same period again changes nothing: a running timer keeps its phase.
                if (period == c->period) return;
                c->period = period;
                c->timer->stop();
                // When w->pending is set, the timer is stopped and not restarted, though c->period
                // keeps the new value.
                if (period > 0 && !w->pending) c->timer->start(period);
                return;
            }
            break;
        case Kind::ColorPicker:
            if (prop == Prop::CurrentColor) {
                static_cast<ColorPicker*>(c->widget.data())->setColor(static_cast<Color>(value));
                return;
            }
            break;
        default:
            break;
    }
    fatalError(QStringLiteral("组件 %1 不支持修改此属性").arg(ref.component));
}

// Text properties exist only on components of an open window. A closed window, a window-level
// request or an unsupported pair is fatal.
QString Layer::readText(const Ref& ref, Prop prop) {
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) fatalError(QStringLiteral("读取组件属性时发现指定窗口尚未载入"));
    if (ref.component.isEmpty()) fatalError(QStringLiteral("窗口不支持读取此属性"));
    OpenComponent* c = d_->component(*w, ref.component);
    QString text;
    if (c->kind == Kind::Label && prop == Prop::Caption) {
        text = static_cast<Label*>(c->widget.data())->caption();
    } else if (c->kind == Kind::EditBox && prop == Prop::Content) {
        text = static_cast<EditBox*>(c->widget.data())->text();
    } else if (c->kind == Kind::ComboBox && prop == Prop::Text) {
        text = static_cast<QComboBox*>(c->widget.data())->currentText();
    } else if (c->kind == Kind::Button && prop == Prop::Caption) {
        text = static_cast<QPushButton*>(c->widget.data())->text();
    } else {
        fatalError(QStringLiteral("组件 %1 不支持读取此属性").arg(ref.component));
    }
    // An empty text reads as absent.
    return text.isEmpty() ? QString() : text;
}

void Layer::writeText(const Ref& ref, Prop prop, const QString& value) {
    if (!onUiThread()) {
        d_->queue.post(services::currentThread(),
                       [this, ref, prop, value] { writeText(ref, prop, value); });
        return;
    }
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) fatalError(QStringLiteral("修改组件属性时发现指定窗口尚未载入"));
    if (ref.component.isEmpty()) fatalError(QStringLiteral("窗口不支持修改此属性"));
    OpenComponent* c = d_->component(*w, ref.component);
    if (c->kind == Kind::Label && prop == Prop::Caption) {
        static_cast<Label*>(c->widget.data())->setCaption(value);
    } else if (c->kind == Kind::EditBox && prop == Prop::Content) {
        static_cast<EditBox*>(c->widget.data())->setText(value);
    } else if (c->kind == Kind::ComboBox && prop == Prop::Text) {
        auto* combo = static_cast<QComboBox*>(c->widget.data());
        // A text not among the combo's items is ignored, and the current selection stays as it
        // was.
        const int index = combo->findText(value);
        if (index >= 0) combo->setCurrentIndex(index);
    } else if (c->kind == Kind::Button && prop == Prop::Caption) {
        static_cast<QPushButton*>(c->widget.data())->setText(value);
    } else {
        fatalError(QStringLiteral("组件 %1 不支持修改此属性").arg(ref.component));
    }
}

// Runs fn at once on the UI thread. Elsewhere it is posted with the calling thread, through the
// same queue that deferred writes use.
void Layer::runOnUiThread(std::function<void()> fn) {
    if (onUiThread()) {
        fn();
        return;
    }
    d_->queue.post(services::currentThread(), std::move(fn));
}

}  // namespace fc::ui
