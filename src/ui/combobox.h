#pragma once

#include <QComboBox>
#include <QString>

namespace fc::ui {

// A combo box whose drop-down list is made the first time it opens. The list is a
// widget tree of its own (view, popup frame, model hookups) that would otherwise
// be built before the window's first frame, which never shows it.
class ComboBox final : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

    // What assistive technology calls the drop-down list, given it once it exists.
    void setListName(const QString& name);
    QString listName() const { return listName_; }

    void showPopup() override;

private:
    QString listName_;
};

}  // namespace fc::ui
