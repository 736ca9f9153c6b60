#pragma once

// What a screen reader learns of an edit box: editable text named by what it is
// for, whose value is its text, and an empty box said to be empty.

namespace fc::ui {

class EditBox;

// Called by the box itself; safe to call any number of times.
void installEditBoxAccessibility();

// Qt reports the caret and selection moves a box makes as it takes the focus
// before the focus itself: a screen reader then follows the caret into the box
// without naming it. Leaving, the box drops its selection after the focus has
// gone on, and "unselected" is said of a box the user has left. Those moves are
// not passed on: what the box holds is read with the focus.
// Taking the focus: quiet from now until the focus has been told.
void quietUntilFocusTold(EditBox* box);
// Giving it up: quiet while the object lives.
class QuietWhileLeaving {
public:
    explicit QuietWhileLeaving(EditBox* box);
    ~QuietWhileLeaving();
    QuietWhileLeaving(const QuietWhileLeaving&) = delete;
    QuietWhileLeaving& operator=(const QuietWhileLeaving&) = delete;
};

// What an empty box says it holds.
inline constexpr const char16_t* kEmptyBoxText = u"空";

}  // namespace fc::ui
