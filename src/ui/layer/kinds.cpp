/*
 * Gives each component kind its creation and its own property reads and writes, and routes the
 * layer's per-component calls to the matching kind. Each kind is a stateless struct of static
 * functions derived from NoProperties, so it declares only the properties it has and inherits
 * refusals for the rest. The kindOf overloads map each alternative of the design's settings
 * variant to its kind. visitKind dispatches on that variant through std::visit, so the exported
 * functions at the end need no switch on kind. Widgets are created with the window's widget as
 * parent, while a timer owns a QTimer held in the open component.
 */
#include "ui/layer/kinds.h"

#include "ui/widgets/colorpicker.h"
#include "ui/widgets/combobox.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/label.h"

#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <variant>

namespace fc::ui {
namespace {

// Narrows by clamping rather than truncating: 5000000000 becomes 2147483647 and -5000000000
// becomes INT32_MIN, so huge writes saturate instead of wrapping.
int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// What a kind does not have: no property of its own, and a widget placed as is.
// Each kind below hides what it has.
struct NoProperties {
    // False means the kind has no such property, and the caller turns that into a failure; each
    // kind overrides only the functions for properties it really has.
    static bool readNumber(const OpenComponent&, Prop, std::int64_t&) { return false; }
    static bool writeNumber(OpenComponent&, bool, Prop, std::int64_t) { return false; }
    static bool readText(const OpenComponent&, Prop, QString&) { return false; }
    static bool writeText(OpenComponent&, Prop, const QString&) { return false; }
    // Without a widget the rectangle is only recorded in c.place; with one it is applied at once.
    static void place(OpenComponent& c, const QRect& r) {
        if (c.widget) {
            c.widget->setGeometry(r);
        } else {
            c.place = r;
        }
    }
};

// The cast is unchecked and the pointer is dereferenced, so it relies on the widget existing and
// having been made by the same kind's create.
template <typename Widget>
Widget& widgetOf(const OpenComponent& c) {
    return *static_cast<Widget*>(c.widget.data());
}

// Label: caption, font size in points, text and back colour, alignment.
struct LabelKind : NoProperties {
    static void create(const LabelSettings& s, OpenWindow& w, OpenComponent& c,
                       const std::function<bool()>&) {
        c.widget = new Label(s, w.widget.get());
    }
    static bool readNumber(const OpenComponent& c, Prop prop, std::int64_t& out) {
        const auto& label = widgetOf<Label>(c);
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
                // Alignments are read back as the integer value of their enum, the same numbers
                // writeNumber accepts.
                out = static_cast<int>(label.hAlign());
                return true;
            case Prop::VAlign:
                out = static_cast<int>(label.vAlign());
                return true;
            default:
                return false;
        }
    }
    static bool writeNumber(OpenComponent& c, bool, Prop prop, std::int64_t value) {
        auto& label = widgetOf<Label>(c);
        switch (prop) {
            case Prop::FontSize:
                // FontSize, TextColor and BackColor are handed over as given; only the alignments
                // are range-limited below.
                label.setFontSizePoints(value);
                return true;
            case Prop::TextColor:
                label.setTextColor(static_cast<Color>(value));
                return true;
            case Prop::BackColor:
                label.setBackColor(static_cast<Color>(value));
                return true;
            case Prop::HAlign:
                // The value is narrowed and then clamped into 0..2 so the cast always names a
                // valid Align: 7 becomes 2 and -3 becomes 0.
                label.setHAlign(static_cast<Align>(std::clamp(toInt(value), 0, 2)));
                return true;
            case Prop::VAlign:
                label.setVAlign(static_cast<Align>(std::clamp(toInt(value), 0, 2)));
                return true;
            default:
                return false;
        }
    }
    static bool readText(const OpenComponent& c, Prop prop, QString& out) {
        if (prop != Prop::Caption) return false;
        out = widgetOf<Label>(c).caption();
        return true;
    }
    static bool writeText(OpenComponent& c, Prop prop, const QString& value) {
        auto& label = widgetOf<Label>(c);
        if (prop == Prop::Announcement) {
            label.announce(value);
            return true;
        }
        if (prop != Prop::Caption && prop != Prop::QuietCaption) return false;
        // Caption passes true so a screen reader following the label is told; QuietCaption passes
        // false and changes the text silently.
        label.setCaption(value, prop == Prop::Caption);
        return true;
    }
    // A label moved sideways may hand its picture to the window system.
    static void place(OpenComponent& c, const QRect& r) {
        // Goes through Label::place rather than plain setGeometry, because moving a label can
        // change how its picture is drawn.
        if (c.widget) {
            widgetOf<Label>(c).place(r);
        } else {
            c.place = r;
        }
    }
};

// Timer: its period in ms; 0 stops it. It has no widget: the period lives in the
// open component, and a window waiting to be destroyed starts none.
struct TimerKind : NoProperties {
    static void create(const TimerSettings& s, OpenWindow&, OpenComponent& c,
                       const std::function<bool()>& windowLive) {
        // The QTimer is owned by the open component rather than parented to the window's widget,
        // since a timer has no widget.
        c.timer = std::make_unique<QTimer>();
        // Precise timers: a 10 ms period means 10 ms, not "about".
        c.timer->setTimerType(Qt::PreciseTimer);
        // The lambda copies windowLive and the handler, so it outlives this call; the timer is the
        // connection's context, so the connection ends with the timer.
        QObject::connect(c.timer.get(), &QTimer::timeout, c.timer.get(),
                         [windowLive, handler = c.design.handler] {
                             // No tick once the window waits to be destroyed.
                             if (!windowLive()) return;
                             if (handler) handler();
                         });
        // A period of 0 or less leaves the timer stopped and c.period as it was.
        if (s.period > 0) {
            c.period = s.period;
            c.timer->start(s.period);
        }
    }
    static bool readNumber(const OpenComponent& c, Prop prop, std::int64_t& out) {
        if (prop != Prop::Period) return false;
        out = c.period;
        return true;
    }
    static bool writeNumber(OpenComponent& c, bool windowPending, Prop prop, std::int64_t value) {
        if (prop != Prop::Period) return false;
        // Negative values become 0, which means stopped: writing -5 stores 0.
        const int period = std::max(toInt(value), 0);
        // The same period again changes nothing: a running timer keeps its phase.
        if (period == c.period) return true;
        c.period = period;
        // Stopping before restarting gives the new period a fresh interval: changing 10 to 20
        // waits a full 20 ms from now. A window waiting to be destroyed keeps the stored period
        // but its timer stays stopped.
        c.timer->stop();
        if (period > 0 && !windowPending) c.timer->start(period);
        return true;
    }
    // With no widget, a timer's place is only recorded.
    static void place(OpenComponent& c, const QRect& r) { c.place = r; }
};

// Edit box: its content.
struct EditBoxKind : NoProperties {
    static void create(const EditBoxSettings& s, OpenWindow& w, OpenComponent& c,
                       const std::function<bool()>&) {
        c.widget = new EditBox(s, w.widget.get());
    }
    static bool readText(const OpenComponent& c, Prop prop, QString& out) {
        if (prop != Prop::Content) return false;
        out = widgetOf<EditBox>(c).text();
        return true;
    }
    static bool writeText(OpenComponent& c, Prop prop, const QString& value) {
        if (prop != Prop::Content) return false;
        widgetOf<EditBox>(c).setText(value);
        return true;
    }
};

// Combo box, a drop-down list: the selected entry. A text the list does not hold
// changes nothing.
struct ComboBoxKind : NoProperties {
    static void create(const ComboBoxSettings& s, OpenWindow& w, OpenComponent& c,
                       const std::function<bool()>&) {
        auto* combo = new ComboBox(w.widget.get());
        combo->setEditable(false);
        combo->addItems(s.entries);
        // The design's selected index is applied after the entries are added, so it refers to that
        // list.
        combo->setCurrentIndex(s.selected);
        // The drop-down list is named after the box. On Linux Qt names the box by
        // its entry, so what it sets is its description.
        if (!c.design.accessibleName.isEmpty()) {
            combo->setListName(c.design.accessibleName);
            combo->setAccessibleDescription(c.design.accessibleName);
        }
        c.widget = combo;
    }
    static bool readText(const OpenComponent& c, Prop prop, QString& out) {
        if (prop != Prop::Text) return false;
        out = widgetOf<ComboBox>(c).currentText();
        return true;
    }
    static bool writeText(OpenComponent& c, Prop prop, const QString& value) {
        if (prop != Prop::Text) return false;
        auto& combo = widgetOf<ComboBox>(c);
        // findText gives -1 for text the list does not hold, so the selection stays as it was, yet
        // the write still returns true and is not reported as a failure.
        const int index = combo.findText(value);
        if (index >= 0) combo.setCurrentIndex(index);
        return true;
    }
};

// Colour picker: the current colour.
struct ColorPickerKind : NoProperties {
    static void create(const ColorPickerSettings& s, OpenWindow& w, OpenComponent& c,
                       const std::function<bool()>&) {
        auto* picker = new ColorPicker(w.widget.get());
        picker->setAllowTransparent(s.allowTransparent);
        picker->setColor(s.color);
        c.widget = picker;
    }
    static bool readNumber(const OpenComponent& c, Prop prop, std::int64_t& out) {
        if (prop != Prop::CurrentColor) return false;
        out = widgetOf<ColorPicker>(c).color();
        return true;
    }
    static bool writeNumber(OpenComponent& c, bool, Prop prop, std::int64_t value) {
        if (prop != Prop::CurrentColor) return false;
        widgetOf<ColorPicker>(c).setColor(static_cast<Color>(value));
        return true;
    }
};

// Button: its caption; the design's handler runs on a click.
struct ButtonKind : NoProperties {
    static void create(const ButtonSettings& s, OpenWindow& w, OpenComponent& c,
                       const std::function<bool()>&) {
        auto* button = new QPushButton(s.caption, w.widget.get());
        // Auto-default is off so focus alone never makes a button the default; only a button whose
        // design marks it default becomes one and is registered with the window.
        button->setAutoDefault(false);
        button->setDefault(s.isDefault);
        if (s.isDefault) w.widget->addDefaultButton(button);
        if (c.design.handler) {
            // Connected only when the design names a handler, so a click on a button without one
            // does nothing.
            QObject::connect(button, &QPushButton::clicked, button,
                             [handler = c.design.handler] { handler(); });
        }
        c.widget = button;
    }
    static bool readText(const OpenComponent& c, Prop prop, QString& out) {
        if (prop != Prop::Caption) return false;
        out = widgetOf<QPushButton>(c).text();
        return true;
    }
    static bool writeText(OpenComponent& c, Prop prop, const QString& value) {
        if (prop != Prop::Caption) return false;
        widgetOf<QPushButton>(c).setText(value);
        return true;
    }
};

// The kind of each settings type: a kind added to ComponentSettings without one
// here does not compile.
constexpr LabelKind kindOf(const LabelSettings&) { return {}; }
constexpr TimerKind kindOf(const TimerSettings&) { return {}; }
constexpr EditBoxKind kindOf(const EditBoxSettings&) { return {}; }
constexpr ComboBoxKind kindOf(const ComboBoxSettings&) { return {}; }
constexpr ColorPickerKind kindOf(const ColorPickerSettings&) { return {}; }
constexpr ButtonKind kindOf(const ButtonSettings&) { return {}; }

// Calls `fn(kind, settings)` with the kind of `c`'s design.
template <typename Fn>
decltype(auto) visitKind(const OpenComponent& c, Fn&& fn) {
    // The inner lambda returns whatever fn returns, so one helper serves both the void create and
    // place calls and the bool property calls.
    return std::visit(
        [&](const auto& settings) -> decltype(auto) { return fn(kindOf(settings), settings); },
        c.design.settings);
}

}  // namespace

void createKind(OpenWindow& w, OpenComponent& c, const std::function<bool()>& windowLive) {
    // The kind is an empty value; its static create is called through it with the design's
    // matching settings.
    visitKind(c, [&](auto kind, const auto& settings) { kind.create(settings, w, c, windowLive); });
}

bool readKindNumber(const OpenComponent& c, Prop prop, std::int64_t& out) {
    return visitKind(c, [&](auto kind, const auto&) { return kind.readNumber(c, prop, out); });
}

// Only the timer kind uses windowPending; every other kind ignores it.
bool writeKindNumber(OpenComponent& c, bool windowPending, Prop prop, std::int64_t value) {
    return visitKind(
        c, [&](auto kind, const auto&) { return kind.writeNumber(c, windowPending, prop, value); });
}

bool readKindText(const OpenComponent& c, Prop prop, QString& out) {
    return visitKind(c, [&](auto kind, const auto&) { return kind.readText(c, prop, out); });
}

bool writeKindText(OpenComponent& c, Prop prop, const QString& value) {
    return visitKind(c, [&](auto kind, const auto&) { return kind.writeText(c, prop, value); });
}

// Timers only record the place, labels go through Label::place, and the other kinds use
// setGeometry or record it when they have no widget.
void placeKind(OpenComponent& c, const QRect& r) {
    visitKind(c, [&](auto kind, const auto&) { kind.place(c, r); });
}

}  // namespace fc::ui
