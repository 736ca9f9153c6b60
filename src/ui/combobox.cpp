#include "ui/combobox.h"

#include <QAbstractItemView>

namespace fc::ui {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {}

void ComboBox::setListName(const QString& name) {
    listName_ = name;
    // Named at once where the list was already made (by Qt or anyone asking for it).
    if (findChild<QAbstractItemView*>() != nullptr) view()->setAccessibleName(name);
}

void ComboBox::showPopup() {
    // view() makes the list the first time.
    if (view()->accessibleName() != listName_) view()->setAccessibleName(listName_);
    QComboBox::showPopup();
}

}  // namespace fc::ui
