#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>

class QAccessibleEvent;

namespace fc::ui {

// Stands in front of the accessibility update handler that was there (the
// platform's bridge to screen readers when there was none) and keeps back the
// caret and selection moves an edit box makes while the focus moves into or out
// of it. Qt reports those before the focus itself, so a screen reader would
// follow the caret into a box without naming it, and would say "unselected" of a
// box the user has already left; what the box holds is read with the focus.
//
// The contract:
// - Dropped: TextCaretMoved and TextSelectionChanged whose object is the arriving
//   object (from arriving() until its Focus event is passed, or until the event
//   loop next turns should no focus be told) or the leaving object (from
//   leaving() until leaving(nullptr)).
// - Passed, unchanged and in their order, to the handler it found: everything
//   else, the Focus event that ends an object's arrival included.
// - One filter per process, installed once (install() again does nothing);
//   uninstall() puts back the handler it found, provided none was installed
//   after it.
class UpdateFilter {
public:
    static UpdateFilter& instance();

    void install();
    void uninstall();

    // `object` takes the focus: quiet until its focus has been told.
    void arriving(QObject* object);
    // `object` gives the focus up: quiet until leaving(nullptr).
    void leaving(QObject* object);

    UpdateFilter(const UpdateFilter&) = delete;
    UpdateFilter& operator=(const UpdateFilter&) = delete;

private:
    UpdateFilter() = default;
    static void handle(QAccessibleEvent* event);
    void pass(QAccessibleEvent* event);

    QPointer<QObject> arriving_;
    QPointer<QObject> leaving_;
    QAccessible::UpdateHandler next_ = nullptr;
    bool installed_ = false;
};

// Quiet while the object lives: `object` gives the focus up.
class QuietWhileLeaving {
public:
    explicit QuietWhileLeaving(QObject* object) { UpdateFilter::instance().leaving(object); }
    ~QuietWhileLeaving() { UpdateFilter::instance().leaving(nullptr); }
    QuietWhileLeaving(const QuietWhileLeaving&) = delete;
    QuietWhileLeaving& operator=(const QuietWhileLeaving&) = delete;
};

}  // namespace fc::ui
