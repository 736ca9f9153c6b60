#include "ui/crossthread.h"

#include <vector>

namespace fc::ui {

CrossThreadQueue::CrossThreadQueue() = default;

CrossThreadQueue::~CrossThreadQueue() = default;

void CrossThreadQueue::wake() {
    // Qt's queued call: a wake-up through a pipe of our own saved no CPU in the
    // benchmarks (bench/fastpaths.sh: 0.35 % of a core with it, 0.33 % without).
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void CrossThreadQueue::post(ThreadHandle from, std::function<void()> fn) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = entries_.empty();
        entries_.push_back({from, std::move(fn)});
    }
    // One wake-up per batch: a drain already scheduled takes whatever follows.
    if (first) wake();
}

void CrossThreadQueue::drain() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty()) return;
            fn = std::move(entries_.front().fn);
            entries_.pop_front();
        }
        fn();
    }
}

void CrossThreadQueue::settle(ThreadHandle from, bool apply) {
    std::vector<std::function<void()>> mine;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->from == from) {
                mine.push_back(std::move(it->fn));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (apply) {
        for (auto& fn : mine) fn();
    }
}

void CrossThreadQueue::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace fc::ui
