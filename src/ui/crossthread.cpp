/*
 * Queues closures posted from any thread and runs them on the UI thread in posting order. post
 * appends under the mutex and wakes the loop only when the queue was empty. The wake-up is a byte
 * written to a non-blocking pipe that a QSocketNotifier watches, or a queued call to drain where
 * no pipe was made. drain runs the entries one at a time, and settle pulls out one thread's
 * entries to run or discard.
 */
#include "ui/crossthread.h"

#include "ui/text/fastpaths.h"

#include <QSocketNotifier>

#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fc::ui {

struct CrossThreadQueue::Pipe {
#ifdef Q_OS_UNIX
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    ~Pipe() {
        // The notifier goes first, so it never watches a descriptor that is already closed.
        notifier.reset();
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
#endif
};

CrossThreadQueue::CrossThreadQueue() : pipe_(std::make_unique<Pipe>()) {
#ifdef Q_OS_UNIX
    if (!fastPathOff("pipe") && ::pipe(pipe_->fds) == 0) {
        // Non-blocking ends let wake drop its byte when the pipe is full and let onWakePipe stop
        // once the pipe is empty; close-on-exec keeps both ends out of child processes.
        for (int fd : pipe_->fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        pipe_->notifier = std::make_unique<QSocketNotifier>(pipe_->fds[0], QSocketNotifier::Read);
        connect(pipe_->notifier.get(), &QSocketNotifier::activated, this,
                &CrossThreadQueue::onWakePipe);
    } else {
        // With both ends at -1, every wake-up takes the queued-call path instead.
        pipe_->fds[0] = pipe_->fds[1] = -1;
    }
#endif
}

// Defined here, where Pipe is complete, because the unique_ptr's deleter needs the full type.
CrossThreadQueue::~CrossThreadQueue() = default;

void CrossThreadQueue::wake() {
#ifdef Q_OS_UNIX
    if (pipe_->fds[1] >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing is lost by dropping this one.
        [[maybe_unused]] const auto n = ::write(pipe_->fds[1], &byte, 1);
        return;
    }
#endif
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void CrossThreadQueue::onWakePipe() {
#ifdef Q_OS_UNIX
    char buffer[64];
    // Every waiting byte is read, so the notifier stops firing until the next wake-up.
    while (::read(pipe_->fds[0], buffer, sizeof buffer) > 0) {
    }
#endif
    drain();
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
            // Each entry is taken under the lock but run after the lock is released, so a closure
            // may itself call post without locking the mutex twice.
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
                // Entries from other threads keep their places, and this thread's keep their
                // relative order in mine.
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
