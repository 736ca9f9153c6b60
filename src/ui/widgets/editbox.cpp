#include "ui/widgets/editbox.h"

#include "services/core/integer_input.h"
#include "services/core/text.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/editbox_accessible.h"
#include "ui/widgets/updatefilter.h"

#include <QAccessible>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

#include <algorithm>

namespace fc::ui {
namespace {

// Refuses any edit that would take the text past the limit in GBK bytes.
class ByteLimitValidator final : public QValidator {
public:
    ByteLimitValidator(int maxBytes, QObject* parent) : QValidator(parent), max_(maxBytes) {}
    State validate(QString& input, int& /*pos*/) const override {
        return services::byteLength(input) <= max_ ? Acceptable : Invalid;
    }

private:
    int max_;
};

bool allAccepted(const QString& text) {
    return std::all_of(text.begin(), text.end(), services::isAcceptedIntegerChar);
}

// Whether a key press types text, as opposed to an editing key or a shortcut. The
// text a platform attaches cannot tell: Delete carries "\x7f" on X11, and Ctrl+V
// carries "v" on macOS (Cmd+V) and from QTest. Ctrl and Ctrl+Shift chords never
// insert text into a line edit; AltGr (Ctrl+Alt) does and stays filtered.
bool typesText(const QKeyEvent* event) {
    const QString text = event->text();
    const bool controlOnly = std::all_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (controlOnly) return false;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return mods != Qt::ControlModifier;
}

}  // namespace

EditBox::EditBox(const EditBoxSettings& s, QWidget* parent)
    : QLineEdit(s.content, parent),
      integerOnly_(s.integerOnly),
      maxBytes_(s.maxBytes),
      wasEmpty_(s.content.isEmpty()) {
    installAccessibility();
    setFrame(true);
    setAlignment((s.align == Align::Center ? Qt::AlignHCenter
                  : s.align == Align::Far  ? Qt::AlignRight
                                           : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, toQColor(s.textColor));
    pal.setColor(QPalette::Base, toQColor(s.backColor));
    setPalette(pal);
    if (maxBytes_ > 0) setValidator(new ByteLimitValidator(maxBytes_, this));
    // An empty box describes itself as empty: a screen reader hears when it becomes so.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() == wasEmpty_) return;
        wasEmpty_ = text.isEmpty();
        QAccessibleEvent described(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    });
}

void EditBox::keyPressEvent(QKeyEvent* event) {
    // Only what is typed is filtered; editing keys and shortcuts such as Ctrl+V
    // pass, so a paste is not filtered.
    if (integerOnly_ && typesText(event) && !allAccepted(event->text())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void EditBox::inputMethodEvent(QInputMethodEvent* event) {
    if (integerOnly_ && !allAccepted(event->commitString())) {
        QInputMethodEvent filtered(event->preeditString(), event->attributes());
        QString kept;
        for (QChar c : event->commitString()) {
            if (services::isAcceptedIntegerChar(c)) kept.append(c);
        }
        filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&filtered);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void EditBox::focusInEvent(QFocusEvent* event) {
    UpdateFilter::instance().arriving(this);
    QLineEdit::focusInEvent(event);
}

void EditBox::focusOutEvent(QFocusEvent* event) {
    const QuietWhileLeaving quiet(this);
    // A popup such as the box's own context menu only borrows the focus: the user
    // is still in the box, so its text stays as it is.
    if (event->reason() != Qt::PopupFocusReason) tidy();
    QLineEdit::focusOutEvent(event);
}

void EditBox::tidy() {
    if (!integerOnly_) return;
    const QString normal = services::normaliseIntegerText(text());
    if (normal != text()) {
        const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
        setText(normal);
        setCursorPosition(std::min(caret, static_cast<int>(normal.size())));
    }
}

}  // namespace fc::ui
