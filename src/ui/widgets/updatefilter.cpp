#include "ui/widgets/updatefilter.h"

#include <QAccessibleEvent>
#include <QTimer>

namespace fc::ui {

UpdateFilter& UpdateFilter::instance() {
    static UpdateFilter filter;
    return filter;
}

void UpdateFilter::install() {
    if (installed_) return;
    next_ = QAccessible::installUpdateHandler(&UpdateFilter::handle);
    installed_ = true;
}

void UpdateFilter::uninstall() {
    if (!installed_) return;
    QAccessible::installUpdateHandler(next_);
    next_ = nullptr;
    installed_ = false;
    arriving_ = nullptr;
    leaving_ = nullptr;
}

void UpdateFilter::arriving(QObject* object) {
    arriving_ = object;
    if (object == nullptr) return;
    // Should no focus be told (the window is not active), the next event ends it.
    QTimer::singleShot(0, object, [this, object] {
        if (arriving_ == object) arriving_ = nullptr;
    });
}

void UpdateFilter::leaving(QObject* object) { leaving_ = object; }

void UpdateFilter::handle(QAccessibleEvent* event) {
    UpdateFilter& f = instance();
    QObject* source = event->object();
    const bool quiet = source != nullptr && (source == f.arriving_ || source == f.leaving_);
    if (quiet && (event->type() == QAccessible::TextCaretMoved ||
                  event->type() == QAccessible::TextSelectionChanged))
        return;
    if (source != nullptr && source == f.arriving_ && event->type() == QAccessible::Focus)
        f.arriving_ = nullptr;
    f.pass(event);
}

void UpdateFilter::pass(QAccessibleEvent* event) {
    if (next_ != nullptr) {
        next_(event);
        return;
    }
    // With no handler before this one, Qt hands events to the platform's bridge
    // itself, and only while no handler is installed: there is no other way to it.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&UpdateFilter::handle);
}

}  // namespace fc::ui
