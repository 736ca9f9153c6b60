#pragma once

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace fc::services {

// The slot of a process-wide object that its owner ends while the application
// still exists (the program's main routine, a test, the application's end).
// Still full when the process's exit handlers run while the application is alive,
// the slot leaves its object to the system instead of destroying it: that is
// exit() called from inside the event loop, as Qt's X11 platform does when its
// display server goes away, and widgets or connections taken down then would call
// into a platform that is gone, or into Xlib's fatal error path a second time.
template <typename T>
class UntilExit {
public:
    UntilExit() = default;
    UntilExit(const UntilExit&) = delete;
    UntilExit& operator=(const UntilExit&) = delete;
    ~UntilExit() {
        // Kept reachable, so leak checkers see it as left on purpose.
        if (QCoreApplication::instance() != nullptr) left_ = object_.release();
    }

    T* get() const { return object_.get(); }
    explicit operator bool() const { return object_ != nullptr; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_.get(); }

    // The object before goes now, as a unique_ptr's would.
    void reset(std::unique_ptr<T> object = nullptr) { object_ = std::move(object); }

private:
    std::unique_ptr<T> object_;
    static inline T* left_ = nullptr;
};

}  // namespace fc::services
