#pragma once

#include <QAccessible>
#include <QComboBox>
#include <QString>

namespace fc::ui {

// A combo box whose drop-down list is made only when it is needed: the list is a
// widget tree of its own (view, popup frame, model hookups) that would otherwise
// be built before the window's first frame, which never shows it. It is made,
// and named, when it first opens or as soon as assistive technology is active,
// which may look at it before then.
class ComboBox final : public QComboBox, private QAccessible::ActivationObserver {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);
    ~ComboBox() override;
    ComboBox(const ComboBox&) = delete;
    ComboBox& operator=(const ComboBox&) = delete;

    // What assistive technology calls the drop-down list.
    void setListName(const QString& name);
    QString listName() const { return listName_; }

    void showPopup() override;

private:
    void accessibilityActiveChanged(bool active) override;
    void nameList();

    QString listName_;
};

}  // namespace fc::ui
