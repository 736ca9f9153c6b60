// The edit box on its own: what typing, pasting and leaving the box do to its text,
// the length limit in GBK bytes, and what a screen reader reads of it.
#include "services/core/integer_input.h"
#include "ui/widgets/editbox.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <memory>

using fc::ui::EditBox;
using fc::ui::EditBoxSettings;

namespace {

// One key stroke as a platform delivers it: the same key carries different texts on
// different platforms (Ctrl+A gives "\x01" on X11 and Windows, "a" from macOS and
// QTest; Delete gives "\x7f" on X11).
struct Stroke {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    // Empty for keys such as Home, End or Delete that may carry no text; press sends it exactly as
    // given, so one test row can replay one platform's variant of a key.
    QString text;
};
using Strokes = QList<Stroke>;

// Anything outside printable ASCII gets Qt::Key_unknown. For example, 'a' maps to Qt::Key_A, but
// '中' or either half of an emoji maps to Key_unknown, so for those the box only has the event's
// text to go on.
Qt::Key keyOf(QChar c) {
    // Latin-1 characters have key codes equal to their upper-case code.
    return c.unicode() >= 0x20 && c.unicode() < 0x7F ? static_cast<Qt::Key>(c.toUpper().unicode())
                                                     : Qt::Key_unknown;
}

// Types `text` one character at a time, each character as the key event's text
// (QTest::keyClicks only knows Latin-1).
void type(QWidget* w, const QString& text) {
    // The index is advanced by hand because a character outside the Basic Multilingual Plane, such
    // as 🎉, takes two UTF-16 units; sending them one at a time would deliver two lone surrogates
    // as two key events.
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate at the very end, or one not followed by a low surrogate, is sent alone
        // as a one-unit text.
        const qsizetype len =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QString ch = text.mid(i, len);
        // keyOf sees only the first unit, so a surrogate pair always goes out with Key_unknown and
        // its two units as the text.
        QTest::sendKeyEvent(QTest::Click, w, keyOf(ch[0]), ch, Qt::NoModifier);
        i += len;
    }
}

// Unlike type, nothing is derived here: each stroke's key, text and modifiers go out unchanged, so
// a test decides which platform's text accompanies a shortcut.
void press(QWidget* w, const Strokes& strokes) {
    for (const Stroke& s : strokes) QTest::sendKeyEvent(QTest::Click, w, s.key, s.text, s.mods);
}

// A shown, active window holding the box under test and a second box that the
// focus can move to.
struct Form {
    // The window is the parent of both boxes, so Qt deletes them with the window and the raw
    // pointers below stay valid for the whole life of the Form.
    QWidget window;
    EditBox* box;
    QLineEdit* other;

    // The boxes sit side by side inside a shown, activated window, because keyboard focus only
    // reaches widgets of the active window; enter waits for that activation before giving the box
    // the focus.
    explicit Form(const EditBoxSettings& settings)
        : box(new EditBox(settings, &window)), other(new QLineEdit(&window)) {
        window.resize(300, 100);
        box->setGeometry(10, 10, 120, 30);
        other->setGeometry(150, 10, 120, 30);
        window.show();
        QApplication::setActiveWindow(&window);
        window.activateWindow();
    }

    // The box holds `text` and the focus, with `length` characters from `start`
    // selected (a negative length selects backwards, leaving the caret at the left).
    bool enter(const QString& text, int start, int length = 0) {
        // Returns false rather than failing here, so the caller's QVERIFY marks the row as failed
        // when the window is never activated.
        if (!QTest::qWaitForWindowActive(&window)) return false;
        // setFocus only requests the focus; the hasFocus check at the end reports whether the box
        // really has it before the test starts typing or leaving.
        box->setFocus(Qt::TabFocusReason);
        box->setText(text);
        if (length == 0) {
            box->setCursorPosition(start);
        } else {
            // For example, setSelection(3, -2) on "-005" selects positions 1 to 3 and leaves the
            // caret at 1, which the backward-selection row of focusOutNormalises depends on.
            box->setSelection(start, length);
        }
        return box->hasFocus();
    }

    // Moving the focus to the second box is what sets off the box's focus-out handling that the
    // normalisation tests check.
    void leave() { other->setFocus(Qt::TabFocusReason); }
};

// A maxBytes of 0 means no limit, as the "no limit" row of byteLimit shows by keeping twenty typed
// digits.
EditBoxSettings integerBox(int maxBytes = 0) {
    EditBoxSettings s;
    s.integerOnly = true;
    s.maxBytes = maxBytes;
    return s;
}

// integerOnly keeps its default here, and the tests expect a box built this way to accept any text
// and never normalise it.
EditBoxSettings textBox(int maxBytes = 0) {
    EditBoxSettings s;
    s.maxBytes = maxBytes;
    return s;
}

// The event is delivered synchronously to the line edit, which builds its own menu; the menu is
// then looked up as the active popup, so the result is null when no menu opened, and callers
// verify it.
QMenu* openContextMenu(QLineEdit* box) {
    const QPoint pos = box->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, box->mapToGlobal(pos));
    QApplication::sendEvent(box, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The entry of the line edit's own menu for a standard shortcut, found by the
// shortcut written after its text ("&Paste\tCtrl+V"), which does not depend on the
// language of the menu.
QAction* menuAction(QMenu* menu, QKeySequence::StandardKey key) {
    // NativeText renders the shortcut as this platform shows it in menus, so the comparison below
    // matches the entry's text on each platform, whatever language the menu uses.
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    for (QAction* a : menu->actions()) {
        // Separators and entries with no shortcut never match; when no entry ends with the
        // shortcut, the loop falls through to null.
        if (a->text().endsWith(QLatin1Char('\t') + shortcut)) return a;
    }
    return nullptr;
}

}  // namespace

// Registers Stroke so the QTest data columns can hold Strokes, a QList of it.
Q_DECLARE_METATYPE(Stroke)

class EditBoxTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, once per data row, so text that a paste test put on the
    // clipboard cannot reach a later test.
    void cleanup() { QApplication::clipboard()->clear(); }

    // Each row fills the box with before, puts the caret at caret, types typed, and expects after.
    // Typing filters one character at a time and never normalises: in "mixed", "a1.b-2c" keeps
    // only 1, - and 2, giving "1-2". A minus is kept wherever it is typed, even inside or twice,
    // because only leaving the box brings the text into standard form.
    void integerBoxFiltersTypedCharacters_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");

        QTest::newRow("letters") << "" << 0 << "abcXYZ"
                                 << "";
        QTest::newRow("full stop") << "1" << 1 << ".5"
                                   << "15";
        QTest::newRow("plus sign") << "" << 0 << "+7"
                                   << "7";
        QTest::newRow("space") << "4" << 1 << " 2"
                               << "42";
        QTest::newRow("full-width digits") << "" << 0 << "１２３"
                                           << "";
        QTest::newRow("Chinese") << "" << 0 << "中文"
                                 << "";
        QTest::newRow("emoji") << "" << 0 << "🎉"
                               << "";
        QTest::newRow("every digit") << "" << 0 << "0123456789"
                                     << "0123456789";
        QTest::newRow("minus in front") << "15" << 0 << "-"
                                        << "-15";
        QTest::newRow("minus inside") << "15" << 1 << "-"
                                      << "1-5";
        QTest::newRow("minus twice at the end") << "15" << 2 << "--"
                                                << "15--";
        QTest::newRow("digit inside") << "15" << 1 << "0"
                                      << "105";
        QTest::newRow("mixed") << "" << 0 << "a1.b-2c"
                               << "1-2";
    }
    // Each row builds a fresh form, so no text, focus or settings carry over from the previous
    // row.
    void integerBoxFiltersTypedCharacters() {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Form form(integerBox());
        QVERIFY(form.enter(before, caret));
        type(form.box, typed);
        QCOMPARE(form.box->text(), after);
    }

    // Editing keys and shortcuts are no typed characters, whatever text the platform
    // attaches to them.
    void integerBoxPassesEditingKeys_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<Strokes>("strokes");
        QTest::addColumn<QString>("after");

        // Backspace is kept in one value because several rows use it after another stroke.
        const Stroke backspace{Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")};
        QTest::newRow("Backspace") << "123" << 3 << Strokes{backspace} << "12";
        // With the caret at 0, Delete removes the first digit, both with the X11 DEL text and with
        // no text at all.
        QTest::newRow("Delete with DEL text")
            << "123" << 0 << Strokes{{Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f")}}
            << "23";
        QTest::newRow("Delete without text")
            << "123" << 0 << Strokes{{Qt::Key_Delete, Qt::NoModifier, QString()}} << "23";
        QTest::newRow("Home then digit")
            << "12" << 2 << Strokes{{Qt::Key_Home, Qt::NoModifier, QString()}, {Qt::Key_9, {}, "9"}}
            << "912";
        // Ctrl+A must select all, not be dropped as a character or insert "a", whichever text
        // arrives; the Backspace that follows then empties the box.
        QTest::newRow("Ctrl+A as control character")
            << "123" << 1
            << Strokes{{Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01")}, backspace} << "";
        QTest::newRow("Ctrl+A carrying its letter")
            << "123" << 1
            << Strokes{{Qt::Key_A, Qt::ControlModifier, QStringLiteral("a")}, backspace} << "";
        // The trace: Ctrl+A selects "123", Ctrl+X cuts it to the clipboard leaving "", End keeps
        // the caret at 0, and each Ctrl+V pastes "123", giving "123123".
        QTest::newRow("Ctrl+X then Ctrl+V carrying letters")
            << "123" << 1
            << Strokes{{Qt::Key_A, Qt::ControlModifier, QStringLiteral("a")},
                       {Qt::Key_X, Qt::ControlModifier, QStringLiteral("x")},
                       {Qt::Key_End, Qt::NoModifier, QString()},
                       {Qt::Key_V, Qt::ControlModifier, QStringLiteral("v")},
                       {Qt::Key_V, Qt::ControlModifier, QStringLiteral("v")}}
            << "123123";
    }
    void integerBoxPassesEditingKeys() {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(Strokes, strokes);
        QFETCH(QString, after);
        Form form(integerBox());
        QVERIFY(form.enter(before, caret));
        press(form.box, strokes);
        QCOMPARE(form.box->text(), after);
    }

    // Text committed by an input method is typed text too.
    void inputMethodCommit_data() {
        // In the first row the full-width ２ is dropped like the letter, so the commit "1a-２2"
        // leaves "1-2", the same as typing it.
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("after");

        QTest::newRow("integer box keeps digits and minus") << true << "1a-２2"
                                                            << "1-2";
        QTest::newRow("integer box drops Chinese") << true << "中文"
                                                   << "";
        QTest::newRow("text box keeps everything") << false << "活动1a🎉"
                                                   << "活动1a🎉";
    }
    void inputMethodCommit() {
        QFETCH(bool, integer);
        QFETCH(QString, commit);
        QFETCH(QString, after);
        Form form(integer ? integerBox() : textBox());
        QVERIFY(form.enter(QString(), 0));
        // An event with only a commit string hands over its whole text at once, with no preedit,
        // as an input method does when the user confirms a candidate.
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(form.box, &event);
        QCOMPARE(form.box->text(), after);
    }

    // A paste is not filtered: the text stays as pasted while the box has the focus,
    // even when the user opens the context menu again, and is only brought into
    // standard form when the focus leaves.
    void pasteIsKeptUntilFocusLeaves_data() {
        // The how column selects the path to the paste: a Ctrl+V stroke with its control-character
        // text, QTest's own Ctrl+V click, or the context menu entry.
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+V as control character") << "ctrl-v-control";
        QTest::newRow("Ctrl+V as QTest sends it") << "ctrl-v-qtest";
        QTest::newRow("context menu") << "menu";
    }
    void pasteIsKeptUntilFocusLeaves() {
        QFETCH(QString, how);
        Form form(integerBox());
        QVERIFY(form.enter(QString(), 0));
        // The clipboard text has letters after digits, so the text as pasted, "12ab", differs
        // visibly from its standard form, "12".
        QApplication::clipboard()->setText(QStringLiteral("12ab"));

        if (how == QLatin1String("ctrl-v-control")) {
            press(form.box, {{Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16")}});
        } else if (how == QLatin1String("ctrl-v-qtest")) {
            // keyClick chooses the text itself, which, as the Stroke comment says for Ctrl+A, is
            // the letter rather than a control character.
            QTest::keyClick(form.box, Qt::Key_V, Qt::ControlModifier);
        } else {
            QMenu* menu = openContextMenu(form.box);
            QVERIFY(menu != nullptr);
            QAction* paste = menuAction(menu, QKeySequence::Paste);
            QVERIFY(paste != nullptr);
            QVERIFY(paste->isEnabled());
            // The click goes to the centre of the Paste entry; QTRY_VERIFY then polls until the
            // menu has closed, so the text is only checked after the paste has gone through.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
            QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        }
        QCOMPARE(form.box->text(), QStringLiteral("12ab"));
        QVERIFY(form.box->hasFocus());

        // Opening and dismissing the context menu does not take the focus from the box.
        QMenu* menu = openContextMenu(form.box);
        QVERIFY(menu != nullptr);
        // Escape dismisses the menu without choosing an entry, so the text must still be "12ab"
        // afterwards.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QCOMPARE(form.box->text(), QStringLiteral("12ab"));

        form.leave();
        // Only now are the letters dropped, because leaving the box is the step that normalises
        // its text.
        QCOMPARE(form.box->text(), QStringLiteral("12"));
    }

    // A value is kept only as an optional sign followed by digits: the digits stop at the first
    // other character ("12-3" gives "12"), zero and "-0" become empty, and values are clamped to
    // the int range. The caret ends at the left end of any selection, or at the caret, cut down to
    // the new length. For example, "007" with the caret at 3 gives "7" with the caret at min(3, 1)
    // = 1, and "12-345" with the selection starting at 3 gives "12" with the caret at 2.
    void focusOutNormalises_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");

        // Forty digits are far beyond the 64-bit range, so the clamping must not depend on parsing
        // the text into a 64-bit integer.
        const QString fortyDigits = QStringLiteral("1234567890").repeated(4);
        QTest::newRow("leading zeros") << "007" << 3 << 0 << "7" << 1;
        QTest::newRow("zero") << "0" << 1 << 0 << "" << 0;
        QTest::newRow("lone minus") << "-" << 1 << 0 << "" << 0;
        QTest::newRow("two minus signs and 5") << "--5" << 3 << 0 << "" << 0;
        QTest::newRow("minus inside") << "12-3" << 4 << 0 << "12" << 2;
        QTest::newRow("negative with zero") << "-05" << 3 << 0 << "-5" << 2;
        QTest::newRow("minus zero") << "-0" << 2 << 0 << "" << 0;
        QTest::newRow("above int max") << "2147483648" << 10 << 0 << "2147483647" << 10;
        QTest::newRow("eleven nines") << "99999999999" << 11 << 0 << "2147483647" << 10;
        QTest::newRow("below int min") << "-2147483649" << 0 << 0 << "-2147483648" << 0;
        QTest::newRow("int min kept") << "-2147483648" << 4 << 0 << "-2147483648" << 4;
        QTest::newRow("forty digits") << fortyDigits << 40 << 0 << "2147483647" << 10;
        QTest::newRow("forty digits negative") << "-" + fortyDigits << 0 << 0 << "-2147483648" << 0;
        QTest::newRow("leading space") << " 42" << 3 << 0 << "42" << 2;
        QTest::newRow("pasted plus sign") << "+12" << 0 << 0 << "12" << 0;
        QTest::newRow("pasted letters after digits") << "12ab" << 4 << 0 << "12" << 2;
        QTest::newRow("pasted letters before digits") << "ab12" << 4 << 0 << "" << 0;
        QTest::newRow("unchanged keeps the caret") << "73" << 1 << 0 << "73" << 1;
        QTest::newRow("empty stays empty") << "" << 0 << 0 << "" << 0;
        QTest::newRow("caret at selection start") << "0070" << 1 << 2 << "70" << 1;
        QTest::newRow("caret at start of backward selection") << "-005" << 3 << -2 << "-5" << 1;
        QTest::newRow("selection start past the new end") << "12-345" << 3 << 3 << "12" << 2;
    }
    void focusOutNormalises() {
        QFETCH(QString, before);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        Form form(integerBox());
        QVERIFY(form.enter(before, selStart, selLength));
        form.leave();
        // This confirms the focus really moved; otherwise the text checks below could pass without
        // any focus-out taking place.
        QVERIFY(!form.box->hasFocus());
        QCOMPARE(form.box->text(), after);
        QCOMPARE(form.box->cursorPosition(), caretAfter);
    }

    // Leaving the window counts as leaving the box.
    void windowDeactivationNormalises() {
        // The box keeps the focus inside its own window throughout; only another top-level window
        // becomes active.
        Form form(integerBox());
        QVERIFY(form.enter(QStringLiteral("007"), 3));
        QWidget elsewhere;
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        // The text is checked right after activation completes, so the box must already have
        // normalised "007" to "7" by then.
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QCOMPARE(form.box->text(), QStringLiteral("7"));
    }

    // Each typed character is refused whole when it would exceed maxBytes. For example, with limit
    // 2, in "a中b" the "a" uses 1 byte, 中 would need 2 more and is refused, and "b" still fits,
    // giving "ab". With limit 4, "中🎉x" uses 2 + 2 bytes, so the "x" is refused. Per these rows,
    // the euro sign counts one byte.
    void byteLimit_data() {
        QTest::addColumn<bool>("integer");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");

        QTest::newRow("third digit refused") << true << 2 << "123"
                                             << "12";
        QTest::newRow("99 accepted") << true << 2 << "99"
                                     << "99";
        QTest::newRow("-5 accepted") << true << 2 << "-5"
                                     << "-5";
        QTest::newRow("digit after -5 refused") << true << 2 << "-56"
                                                << "-5";
        // Twenty digits stay as typed because the focus never leaves, so the out-of-range value is
        // not clamped here.
        QTest::newRow("no limit") << true << 0 << "12345678901234567890"
                                  << "12345678901234567890";
        QTest::newRow("Chinese counts two") << false << 2 << "中a"
                                            << "中";
        QTest::newRow("Chinese after a byte refused") << false << 2 << "a中b"
                                                      << "ab";
        QTest::newRow("emoji counts two") << false << 2 << "🎉1"
                                          << "🎉";
        QTest::newRow("Chinese and emoji in four") << false << 4 << "中🎉x"
                                                   << "中🎉";
        QTest::newRow("euro sign counts one") << false << 2 << "€€x"
                                              << "€€";
        QTest::newRow("text without limit")
            << false << 0 << QString(300, u'x') << QString(300, u'x');
    }
    void byteLimit() {
        QFETCH(bool, integer);
        QFETCH(int, maxBytes);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Form form(integer ? integerBox(maxBytes) : textBox(maxBytes));
        QVERIFY(form.enter(QString(), 0));
        type(form.box, typed);
        QCOMPARE(form.box->text(), after);
    }

    // A full box can still be edited: what is removed or replaced frees its bytes.
    void fullBoxStaysEditable() {
        // "99" already fills the 2-byte limit. Backspace frees one byte, so "5" fits, giving "95".
        // With everything selected, typing "7" is accepted because the selected text is counted as
        // removed, leaving 0 + 1 bytes.
        Form form(integerBox(2));
        QVERIFY(form.enter(QStringLiteral("99"), 2));
        press(form.box, {{Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")}});
        type(form.box, QStringLiteral("5"));
        QCOMPARE(form.box->text(), QStringLiteral("95"));
        form.box->selectAll();
        type(form.box, QStringLiteral("7"));
        QCOMPARE(form.box->text(), QStringLiteral("7"));
    }

    // Text the code page cannot hold is kept as typed, not replaced by "?", and a
    // text box is never normalised.
    void textBoxKeepsAnyText() {
        Form form(textBox());
        QVERIFY(form.enter(QString(), 0));
        // The text mixes Chinese, an emoji, "007" and "-5", which an integer box would change,
        // full-width letters and ß, so any filtering, "?" replacement or normalisation would show
        // up in the comparison.
        const QString typed = QStringLiteral("活动名称 🎉 007 -5 ＡＢ１ ß");
        type(form.box, typed);
        QCOMPARE(form.box->text(), typed);
        form.leave();
        QCOMPARE(form.box->text(), typed);
    }

    // Cases of the standard form that the box cannot show through typing or that the
    // box tests above leave out.
    void normaliseIntegerText_data() {
        // These rows call fc::services::normaliseIntegerText directly, without a box or any
        // events.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");

        // QString comparison does not tell a null string from an empty one, so this row only
        // requires an empty result.
        QTest::newRow("null") << QString() << QString();
        QTest::newRow("white space of every kind") << "\t\n\v\f\r 42"
                                                   << "42";
        QTest::newRow("space after the sign") << "- 5"
                                              << "";
        QTest::newRow("sign twice") << "+-5"
                                    << "";
        // The digits end at the first character that is not a digit, so "4 2" keeps only "4". In
        // the row above, a space between the sign and the digits leaves nothing.
        QTest::newRow("space between digits") << "4 2"
                                              << "4";
        QTest::newRow("trailing space") << "42 "
                                        << "42";
        QTest::newRow("full-width digits") << "１２"
                                           << "";
        QTest::newRow("int max kept") << "2147483647"
                                      << "2147483647";
        // Sixty leading zeros still give "12", so leading zeros must not count toward the overflow
        // check.
        QTest::newRow("many leading zeros") << QString(60, u'0') + "12"
                                            << "12";
        // One past the 64-bit maximum still clamps to the int maximum, like the forty-digit rows
        // of focusOutNormalises.
        QTest::newRow("int64 overflow") << "9223372036854775808"
                                        << "2147483647";
        QTest::newRow("negative int64 overflow") << "-9223372036854775809"
                                                 << "-2147483648";
    }
    void normaliseIntegerText() {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(fc::services::normaliseIntegerText(text), normal);
    }

    // A screen reader reads the whole text as one run (Qt's own line edit reports
    // runs that end where they start, and "73" was read as "7", "0" as nothing),
    // and an empty box as 空.
    void screenReaderReadsTheWholeText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("73") << "73";
        QTest::newRow("0") << "0";
        QTest::newRow("empty") << "";
        QTest::newRow("CJK") << "年度大会";
    }
    // The box is checked through the interface a screen reader uses: the Value text is the whole
    // text, and the Description is 空 only when the box is empty.
    void screenReaderReadsTheWholeText() {
        QFETCH(QString, text);
        Form form(textBox());
        form.box->setText(text);
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form.box);
        QCOMPARE(box->role(), QAccessible::EditableText);
        QVERIFY(box->state().editable);
        QCOMPARE(box->text(QAccessible::Value), text);
        QCOMPARE(box->text(QAccessible::Description), text.isEmpty() ? "空" : "");
        QAccessibleTextInterface* t = box->textInterface();
        QVERIFY(t != nullptr);
        QCOMPARE(t->characterCount(), text.size());
        QCOMPARE(t->text(0, t->characterCount()), text);
        // The offset runs up to and including text.size(), so an empty box is still checked at
        // offset 0. Starting start and end at -2 makes a call that never writes them fail the
        // comparison.
        for (int offset = 0; offset <= text.size(); ++offset) {
            int start = -2;
            int end = -2;
            t->attributes(offset, &start, &end);
            QCOMPARE(start, 0);
            QCOMPARE(end, static_cast<int>(text.size()));
        }
        // The selection and caret as the box has them.
        form.box->selectAll();
        // After selectAll, an empty box reports no selection, and a box with text reports one
        // selection spanning all of it.
        int start = 0;
        int end = 0;
        t->selection(0, &start, &end);
        QCOMPARE(t->selectionCount(), text.isEmpty() ? 0 : 1);
        QCOMPARE(end - start, text.isEmpty() ? 0 : static_cast<int>(text.size()));
        QCOMPARE(t->cursorPosition(), form.box->cursorPosition());
    }

    void screenReaderEditsGoThroughTheBox() {
        // With a limit of 4 bytes, the trace is: "ab" is inserted; replacing positions 1 to 2
        // ("b") with "xy" gives "axy"; deleting the first character gives "xy".
        Form form(textBox(4));
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form.box);
        QAccessibleEditableTextInterface* edit = box->editableTextInterface();
        QVERIFY(edit != nullptr);
        edit->insertText(0, QStringLiteral("ab"));
        edit->replaceText(1, 2, QStringLiteral("xy"));
        QCOMPARE(form.box->text(), QStringLiteral("axy"));
        edit->deleteText(0, 1);
        QCOMPARE(form.box->text(), QStringLiteral("xy"));
        // Edits keep to the byte limit.
        edit->insertText(2, QStringLiteral("年度"));
        QCOMPARE(form.box->text(), QStringLiteral("xy"));
        box->setText(QAccessible::Value, QStringLiteral("年度大会"));
        QCOMPARE(form.box->text(), QStringLiteral("xy"));
        // Setting the whole value replaces "xy", so only the new text counts: "年度大会" needs 8 bytes
        // and is refused, while "年度" fits exactly in 4.
        box->setText(QAccessible::Value, QStringLiteral("年度"));
        QCOMPARE(form.box->text(), QStringLiteral("年度"));
    }
};

// QTEST_MAIN creates the QApplication that Form's windows, focus and clipboard need. The moc
// include that follows is there because EditBoxTest declares Q_OBJECT inside this .cpp file.
QTEST_MAIN(EditBoxTest)
#include "test_editbox.moc"
