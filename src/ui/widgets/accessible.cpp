#include "ui/widgets/accessible.h"

#include "ui/widgets/colorpicker_accessible.h"
#include "ui/widgets/editbox_accessible.h"
#include "ui/widgets/label.h"
#include "ui/widgets/topwindow.h"
#include "ui/widgets/updatefilter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

namespace fc::ui {
namespace {

// A notification carrying the caption a followed label was last told with, showing
// while the label shows it. Screen readers on Linux speak a notification as it
// starts showing, in turn after what they are saying; a label's own renaming they
// do not read out (Orca drops it for labels, and cannot speak what Qt sends with
// it). It exists from the first caption told on, so it always has a name.
class AnnouncementAccessible final : public QAccessibleInterface {
public:
    explicit AnnouncementAccessible(Label* label) : label_(label) {}

    bool isValid() const override { return !label_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return label_ ? label_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(label_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && label_ ? label_->told() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return label_ ? QRect(label_->mapToGlobal(QPoint(0, 0)), label_->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !showing();
        s.readOnly = true;
        return s;
    }

private:
    bool showing() const { return label_ && label_->shown() && label_->telling(); }

    QPointer<Label> label_;
};

class LabelAccessible final : public QAccessibleWidget {
public:
    explicit LabelAccessible(Label* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    ~LabelAccessible() override {
        if (announcementId_ != 0) QAccessible::deleteAccessibleInterface(announcementId_);
    }

    QString text(QAccessible::Text t) const override {
        // The caption is what the label says; a name set on the widget still wins.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label()->caption();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        // A label showing nothing is not there to be read (the display's title when
        // none was given).
        QAccessible::State s = QAccessibleWidget::state();
        // However it reaches the screen, a label shown is there to be read.
        if (label()->shown()) s.invisible = false;
        if (text(QAccessible::Name).isEmpty()) s.invisible = true;
        return s;
    }

    QRect rect() const override {
        if (!label()->shown()) return QRect();
        return QRect(label()->mapToGlobal(QPoint(0, 0)), label()->size());
    }

    int childCount() const override { return label()->told().isEmpty() ? 0 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || label()->told().isEmpty()) return nullptr;
        if (announcementId_ == 0) {
            announcementId_ =
                QAccessible::registerAccessibleInterface(new AnnouncementAccessible(label()));
        }
        return QAccessible::accessibleInterface(announcementId_);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compared as pointers: asking for an id would register a stranger.
        return announcementId_ != 0 && child == QAccessible::accessibleInterface(announcementId_)
                   ? 0
                   : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    Label* label() const { return static_cast<Label*>(widget()); }

    mutable QAccessible::Id announcementId_ = 0;  // owned by Qt's registry
};

// A loaded window is a frame, named by its title (or by the name its design gives).
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
};

// Every widget of the layer, by family; Qt describes the others itself.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* label = qobject_cast<Label*>(object)) return new LabelAccessible(label);
    if (auto* window = qobject_cast<TopWindow*>(object)) return new WindowAccessible(window);
    if (QAccessibleInterface* box = editBoxAccessible(object)) return box;
    return colorPickerAccessible(object);
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        UpdateFilter::instance().install();
        return true;
    }();
    (void)installed;
}

void captionChanged(Label* label, bool wasTelling, bool captionNew) {
    // A name set on the widget does not follow the caption: nothing changed then.
    if (captionNew && label->accessibleName().isEmpty()) {
        QAccessibleEvent renamed(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    // Only what can be seen is said: set-up writes captions before the window shows.
    if (!label->shown()) return;
    if (wasTelling) {
        QAccessibleEvent hidden(label, QAccessible::ObjectHide);
        hidden.setChild(0);
        QAccessible::updateAccessibility(&hidden);
    }
    if (label->telling()) {
        QAccessibleEvent shown(label, QAccessible::ObjectShow);
        shown.setChild(0);
        QAccessible::updateAccessibility(&shown);
        // Where the platform has alerts (Windows), the label raises one as well.
        QAccessibleEvent alert(label, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

}  // namespace fc::ui
