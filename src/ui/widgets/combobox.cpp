#include "ui/widgets/combobox.h"

#include <QAbstractItemView>

namespace fc::ui {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    QAccessible::installActivationObserver(this);
}

ComboBox::~ComboBox() { QAccessible::removeActivationObserver(this); }

void ComboBox::setListName(const QString& name) {
    listName_ = name;
    // A list made already (by Qt or by anyone asking for it) is named at once.
    if (QAccessible::isActive() || findChild<QAbstractItemView*>() != nullptr) nameList();
}

void ComboBox::showPopup() {
    nameList();
    QComboBox::showPopup();
}

void ComboBox::accessibilityActiveChanged(bool active) {
    if (active) nameList();
}

void ComboBox::nameList() {
    // view() makes the list the first time.
    if (!listName_.isEmpty() && view()->accessibleName() != listName_) {
        view()->setAccessibleName(listName_);
    }
}

}  // namespace fc::ui
