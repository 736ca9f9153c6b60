#include "ui/widgets/colorpicker_accessible.h"

#include "ui/widgets/colorpicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <vector>

namespace fc::ui {
namespace {

// The popup's items in the order a screen reader walks them: "透明" when offered,
// the cells row by row, "其它颜色...".
std::vector<int> itemsOf(const ColorPopup* popup) {
    std::vector<int> items;
    if (popup->allowTransparent()) items.push_back(ColorPopup::kTransparentItem);
    for (int i = 0; i < kPaletteSize; ++i) items.push_back(i);
    items.push_back(ColorPopup::kMoreItem);
    return items;
}

int indexOfItem(const ColorPopup* popup, int item) {
    const std::vector<int> items = itemsOf(popup);
    const auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// One item of the popup: a list item named by its colour.
class PopupItemAccessible final : public QAccessibleInterface {
public:
    PopupItemAccessible(ColorPopup* popup, int item) : popup_(popup), item_(item) {}

    bool isValid() const override { return !popup_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return popup_ ? popup_->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(popup_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? ColorPopup::itemName(item_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!popup_) return {};
        const QRect r = popup_->itemRect(item_);
        return r.isEmpty() ? QRect() : QRect(popup_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const bool shown = popup_ && popup_->isVisible() && !popup_->itemRect(item_).isEmpty();
        s.invisible = !shown;
        s.focusable = true;
        s.selectable = true;
        const bool highlighted = shown && popup_->highlighted() == item_;
        s.focused = highlighted;
        s.selected = highlighted;
        return s;
    }

private:
    QPointer<ColorPopup> popup_;
    int item_;
};

class PopupAccessible final : public QAccessibleWidget {
public:
    explicit PopupAccessible(ColorPopup* popup) : QAccessibleWidget(popup, QAccessible::List) {}
    ~PopupAccessible() override {
        for (const auto& [item, id] : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        // Named after the picker that opened it.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() &&
            popup()->parentWidget() != nullptr)
            return popup()->parentWidget()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    // Under the picker that opened it, where the picker says it is.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(popup()->parentWidget());
    }
    int childCount() const override { return static_cast<int>(itemsOf(popup()).size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<int> items = itemsOf(popup());
        if (index < 0 || index >= static_cast<int>(items.size())) return nullptr;
        const int item = items[static_cast<std::size_t>(index)];
        auto it = ids_.find(item);
        if (it == ids_.end()) {
            it = ids_.emplace(item, QAccessible::registerAccessibleInterface(
                                        new PopupItemAccessible(popup(), item)))
                     .first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compared as pointers: asking for an id would register a stranger.
        for (const auto& [item, id] : ids_) {
            if (QAccessible::accessibleInterface(id) == child) return indexOfItem(popup(), item);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int item = popup()->itemAt(popup()->mapFromGlobal(QPoint(x, y)));
        const int index = indexOfItem(popup(), item);
        return index < 0 ? nullptr : child(index);
    }
    QAccessibleInterface* focusChild() const override {
        if (!popup()->isVisible()) return nullptr;
        const int index = indexOfItem(popup(), popup()->highlighted());
        return index < 0 ? nullptr : child(index);
    }

private:
    ColorPopup* popup() const { return static_cast<ColorPopup*>(widget()); }

    mutable std::map<int, QAccessible::Id> ids_;  // item -> interface owned by Qt's registry
};

// The picker: a button that opens the popup, named by what its colour is for (the
// name its window gives it), with its colour as value. Qt's bridge on Linux does not
// pass a text value on, so the colour is its description as well.
class PickerAccessible final : public QAccessibleWidget {
public:
    explicit PickerAccessible(ColorPicker* picker)
        : QAccessibleWidget(picker, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return colorName(picker()->color());
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return colorName(picker()->color());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;  // what Qt's bridge on Linux passes on of this is "expandable"
        s.expandable = true;
        s.expanded = picker()->popup() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }
    // The popup is its only child: Qt leaves popups out of the application's windows.
    int childCount() const override { return popupWidget() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(popupWidget()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == popupWidget() && child->object() != nullptr
                   ? 0
                   : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            picker()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    ColorPicker* picker() const { return static_cast<ColorPicker*>(widget()); }
    ColorPopup* popupWidget() const {
        return picker()->findChild<ColorPopup*>(QString(), Qt::FindDirectChildrenOnly);
    }
};

}  // namespace

QAccessibleInterface* colorPickerAccessible(QObject* object) {
    if (auto* picker = qobject_cast<ColorPicker*>(object)) return new PickerAccessible(picker);
    if (auto* popup = qobject_cast<ColorPopup*>(object)) return new PopupAccessible(popup);
    return nullptr;
}

QString colorName(Color color) {
    if (color == kDefaultColor) return ColorPopup::itemName(ColorPopup::kTransparentItem);
    const auto& colors = paletteColors();
    const auto it = std::find_if(colors.begin(), colors.end(),
                                 [color](const NamedColor& c) { return c.value == color; });
    if (it != colors.end()) return QString::fromUtf16(it->name);
    return toQColor(color).name(QColor::HexRgb).toUpper();
}

void pickerColorChanged(ColorPicker* picker) {
    // The colour is the picker's value, and on Linux its description.
    QAccessibleEvent event(picker, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void pickerPopupClosed(ColorPicker* picker) {
    // The keyboard goes back to the control that had it, as a rule the picker, and Qt
    // does not tell: for Qt that control never lost it.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != picker->window()) return;
    QAccessibleEvent event(focus, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void popupHighlightMoved(ColorPopup* popup) {
    if (!popup->isVisible()) return;
    const int index = indexOfItem(popup, popup->highlighted());
    if (index < 0) return;
    QAccessibleEvent event(popup, QAccessible::Focus);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

}  // namespace fc::ui
