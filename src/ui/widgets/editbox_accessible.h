#pragma once

// What a screen reader learns of an edit box: editable text named by what it is
// for, whose value is its text, and an empty box said to be empty.

class QAccessibleInterface;
class QObject;

namespace fc::ui {

// The interface of an edit box; nullptr for any other object.
QAccessibleInterface* editBoxAccessible(QObject* object);

// What an empty box says it holds.
inline constexpr const char16_t* kEmptyBoxText = u"空";

}  // namespace fc::ui
