// The layer's named properties: reads and writes of windows and components, and
// writes from worker threads queued for the UI thread.
#include "ui/layer/layer.h"

#include "services/core/threads.h"
#include "ui/layer/layer_impl.h"
#include "ui/widgets/colorpicker.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/label.h"

#include <QComboBox>
#include <QPushButton>

#include <algorithm>

namespace fc::ui {
namespace {

bool isGeometry(Prop p) {
    return p == Prop::Left || p == Prop::Top || p == Prop::Width || p == Prop::Height;
}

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

std::int64_t clampCoord(std::int64_t v) {
    return std::clamp<std::int64_t>(v, -kMaxCoordinate, kMaxCoordinate);
}
std::int64_t clampSize(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, kMaxCoordinate); }

int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A timer has no widget: its period lives in the open component, and a window
// waiting to be destroyed starts none.
struct TimerPart {
    OpenComponent& component;
    bool windowPending;
};

// Each kind's own properties, its reads and writes together. Places and sizes are
// common to all kinds and handled by the caller. A function answers false for a
// property its kind does not have, which the caller reports as a failure.
namespace byKind {

// Label: caption, font size in points, text and back colour, alignment.
bool readNumber(const Label& label, Prop prop, std::int64_t& out) {
    switch (prop) {
        case Prop::FontSize:
            out = label.fontSizePoints();
            return true;
        case Prop::TextColor:
            out = label.textColor();
            return true;
        case Prop::BackColor:
            out = label.backColor();
            return true;
        case Prop::HAlign:
            out = static_cast<int>(label.hAlign());
            return true;
        case Prop::VAlign:
            out = static_cast<int>(label.vAlign());
            return true;
        default:
            return false;
    }
}
bool writeNumber(Label& label, Prop prop, std::int64_t value) {
    switch (prop) {
        case Prop::FontSize:
            label.setFontSizePoints(value);
            return true;
        case Prop::TextColor:
            label.setTextColor(static_cast<Color>(value));
            return true;
        case Prop::BackColor:
            label.setBackColor(static_cast<Color>(value));
            return true;
        case Prop::HAlign:
            label.setHAlign(static_cast<Align>(std::clamp(toInt(value), 0, 2)));
            return true;
        case Prop::VAlign:
            label.setVAlign(static_cast<Align>(std::clamp(toInt(value), 0, 2)));
            return true;
        default:
            return false;
    }
}
bool readText(const Label& label, Prop prop, QString& out) {
    if (prop != Prop::Caption) return false;
    out = label.caption();
    return true;
}
bool writeText(Label& label, Prop prop, const QString& value) {
    if (prop == Prop::Announcement) {
        label.announce(value);
        return true;
    }
    if (prop != Prop::Caption && prop != Prop::QuietCaption) return false;
    label.setCaption(value, prop == Prop::Caption);
    return true;
}

// Timer: its period in ms; 0 stops it.
bool readNumber(const TimerPart& timer, Prop prop, std::int64_t& out) {
    if (prop != Prop::Period) return false;
    out = timer.component.period;
    return true;
}
bool writeNumber(TimerPart& timer, Prop prop, std::int64_t value) {
    if (prop != Prop::Period) return false;
    OpenComponent& c = timer.component;
    const int period = std::max(toInt(value), 0);
    // The same period again changes nothing: a running timer keeps its phase.
    if (period == c.period) return true;
    c.period = period;
    c.timer->stop();
    if (period > 0 && !timer.windowPending) c.timer->start(period);
    return true;
}

// Edit box: its content.
bool readText(const EditBox& box, Prop prop, QString& out) {
    if (prop != Prop::Content) return false;
    out = box.text();
    return true;
}
bool writeText(EditBox& box, Prop prop, const QString& value) {
    if (prop != Prop::Content) return false;
    box.setText(value);
    return true;
}

// Combo box: the selected entry. A text the list does not hold changes nothing.
bool readText(const QComboBox& combo, Prop prop, QString& out) {
    if (prop != Prop::Text) return false;
    out = combo.currentText();
    return true;
}
bool writeText(QComboBox& combo, Prop prop, const QString& value) {
    if (prop != Prop::Text) return false;
    const int index = combo.findText(value);
    if (index >= 0) combo.setCurrentIndex(index);
    return true;
}

// Colour picker: the current colour.
bool readNumber(const ColorPicker& picker, Prop prop, std::int64_t& out) {
    if (prop != Prop::CurrentColor) return false;
    out = picker.color();
    return true;
}
bool writeNumber(ColorPicker& picker, Prop prop, std::int64_t value) {
    if (prop != Prop::CurrentColor) return false;
    picker.setColor(static_cast<Color>(value));
    return true;
}

// Button: its caption.
bool readText(const QPushButton& button, Prop prop, QString& out) {
    if (prop != Prop::Caption) return false;
    out = button.text();
    return true;
}
bool writeText(QPushButton& button, Prop prop, const QString& value) {
    if (prop != Prop::Caption) return false;
    button.setText(value);
    return true;
}

// Any other kind has no such property.
template <typename Part>
bool readNumber(const Part&, Prop, std::int64_t&) {
    return false;
}
template <typename Part>
bool writeNumber(Part&, Prop, std::int64_t) {
    return false;
}
template <typename Part>
bool readText(const Part&, Prop, QString&) {
    return false;
}
template <typename Part>
bool writeText(Part&, Prop, const QString&) {
    return false;
}

}  // namespace byKind

// Calls `fn` with the component as its kind's part, and returns what it returns.
template <typename Fn>
bool withPart(OpenComponent& c, bool windowPending, Fn&& fn) {
    switch (c.kind) {
        case Kind::Label:
            return fn(*static_cast<Label*>(c.widget.data()));
        case Kind::Timer: {
            TimerPart timer{c, windowPending};
            return fn(timer);
        }
        case Kind::EditBox:
            return fn(*static_cast<EditBox*>(c.widget.data()));
        case Kind::ComboBox:
            return fn(*static_cast<QComboBox*>(c.widget.data()));
        case Kind::ColorPicker:
            return fn(*static_cast<ColorPicker*>(c.widget.data()));
        case Kind::Button:
            return fn(*static_cast<QPushButton*>(c.widget.data()));
    }
    return false;
}

}  // namespace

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
        return c != nullptr ? rectPart(c->place, prop) : 0;
    }
    if (ref.component.isEmpty()) {
        if (isGeometry(prop)) return rectPart(Impl::outerRect(*w), prop);
        if (prop == Prop::BackColor) return w->background;
        fatalError(QStringLiteral("窗口不支持读取此属性"));
    }
    OpenComponent* c = d_->component(*w, ref.component);
    if (isGeometry(prop)) return rectPart(c->widget ? c->widget->geometry() : c->place, prop);
    std::int64_t value = 0;
    if (withPart(*c, w->pending,
                 [&](auto& part) { return byKind::readNumber(part, prop, value); })) {
        return value;
    }
    fatalError(QStringLiteral("组件 %1 不支持读取此属性").arg(ref.component));
}

void Layer::writeNumber(const Ref& ref, Prop prop, std::int64_t value) {
    if (!onUiThread()) {
        d_->queue.post(services::currentThread(),
                       [this, ref, prop, value] { writeNumber(ref, prop, value); });
        return;
    }
    const bool geometry = isGeometry(prop);
    if (!geometry && prop != Prop::FontSize && prop != Prop::Period) {
        for (const Ref& follower : d_->followersOf(ref)) writeNumber(follower, prop, value);
    }
    if (geometry) {
        value = (prop == Prop::Left || prop == Prop::Top) ? clampCoord(value) : clampSize(value);
    }
    const int v = toInt(value);

    OpenWindow* w = d_->find(ref.window);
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
        QRect r = c->widget ? c->widget->geometry() : c->place;
        setRectPart(r, prop, v);
        if (c->widget && c->kind == Kind::Label) {
            // A label moved sideways may hand its picture to the window system.
            static_cast<Label*>(c->widget.data())->place(r);
        } else if (c->widget) {
            c->widget->setGeometry(r);
        } else {
            c->place = r;
        }
        return;
    }
    if (withPart(*c, w->pending,
                 [&](auto& part) { return byKind::writeNumber(part, prop, value); })) {
        return;
    }
    fatalError(QStringLiteral("组件 %1 不支持修改此属性").arg(ref.component));
}

QString Layer::readText(const Ref& ref, Prop prop) {
    OpenWindow* w = d_->find(ref.window);
    if (w == nullptr) fatalError(QStringLiteral("读取组件属性时发现指定窗口尚未载入"));
    if (ref.component.isEmpty()) fatalError(QStringLiteral("窗口不支持读取此属性"));
    OpenComponent* c = d_->component(*w, ref.component);
    QString text;
    if (!withPart(*c, w->pending, [&](auto& part) { return byKind::readText(part, prop, text); }))
        fatalError(QStringLiteral("组件 %1 不支持读取此属性").arg(ref.component));
    // An empty text reads as absent.
    return text.isEmpty() ? QString() : text;
}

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
    if (!withPart(*c, w->pending, [&](auto& part) { return byKind::writeText(part, prop, value); }))
        fatalError(QStringLiteral("组件 %1 不支持修改此属性").arg(ref.component));
}

void Layer::runOnUiThread(std::function<void()> fn) {
    if (onUiThread()) {
        fn();
        return;
    }
    d_->queue.post(services::currentThread(), std::move(fn));
}

}  // namespace fc::ui
