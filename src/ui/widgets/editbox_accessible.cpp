#include "ui/widgets/editbox_accessible.h"

#include "ui/widgets/editbox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QValidator>

#include <algorithm>

namespace fc::ui {
namespace {

// Qt's own description of a line edit reports every character as a text run of
// its own that ends where it starts; a screen reader joining those runs cuts the
// last character off ("7" for 73, nothing for 0). This one reports the box's
// text as the single run it is.
class EditBoxAccessible final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit EditBoxAccessible(EditBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->text();
        // Read after the name: a box holding nothing says so rather than nothing.
        if (t == QAccessible::Description && box()->text().isEmpty() &&
            box()->accessibleDescription().isEmpty())
            return QString::fromUtf16(kEmptyBoxText);
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value)
            setValue(text);
        else
            QAccessibleWidget::setText(t, text);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (box()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.selectableText = true;
        return s;
    }

    // Selection: a line edit has at most one.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !box()->hasSelectedText()) return;
        *start = box()->selectionStart();
        *end = *start + box()->selectionLength();
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) box()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) box()->setSelection(start, end - start);
    }

    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }

    QString text(int start, int end) const override {
        const QString all = box()->text();
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(box()->text().size()); }

    QRect characterRect(int offset) const override {
        const QString all = box()->text();
        if (offset < 0 || offset >= all.size()) return {};
        // Placed from the caret, which the box lays out itself, by the advance of
        // the text between the two.
        const QFontMetrics fm(box()->font());
        const QRect caret = box()->caretRect();
        const int x = caret.center().x() + fm.horizontalAdvance(all.left(offset)) -
                      fm.horizontalAdvance(all.left(box()->cursorPosition()));
        const QRect r(x, caret.top(), fm.horizontalAdvance(all.mid(offset, 1)), caret.height());
        return QRect(box()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = box()->mapFromGlobal(point);
        return box()->rect().contains(local) ? box()->cursorPositionAt(local) : -1;
    }
    void scrollToSubstring(int start, int end) override {
        box()->setCursorPosition(end);
        box()->setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override {
        // No formatting: one run, the whole text.
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *start = *end = -1;
            return {};
        }
        *start = 0;
        *end = count;
        return {};
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        QString all = box()->text();
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end, start, static_cast<int>(all.size()));
        setValue(all.replace(start, end - start, text));
    }

private:
    EditBox* box() const { return static_cast<EditBox*>(widget()); }

    // As a paste: the byte limit holds, the text is not filtered.
    void setValue(QString value) {
        int pos = 0;
        if (box()->validator() != nullptr &&
            box()->validator()->validate(value, pos) != QValidator::Acceptable)
            return;
        box()->setText(value);
    }
};

}  // namespace

QAccessibleInterface* editBoxAccessible(QObject* object) {
    if (auto* box = qobject_cast<EditBox*>(object)) return new EditBoxAccessible(box);
    return nullptr;
}

}  // namespace fc::ui
