/*
 * Gives the program one monotonic clock: clock() returns the steady clock until setClock()
 * installs another under a mutex, and nullptr goes back to it. SteadyClock sleeps on a condition
 * variable that wake() signals; VirtualClock never sleeps and jumps its time past each deadline.
 */
#include "services/core/clock.h"

#include <condition_variable>
#include <mutex>

namespace fc::services {
namespace {

class SteadyClock final : public Clock {
public:
    TimePoint now() const override {
        return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
    }

    bool sleepUntil(TimePoint deadline, const std::function<bool()>& stopped) override {
        std::unique_lock lock(mutex_);
        // Sleep, never spin: a countdown must not keep a core busy.
        while (!stopped()) {
            if (now() > deadline) return true;
            // The extra microsecond makes the wake land strictly after the deadline; the loop
            // rechecks stopped() after each wake, spurious or not.
            cv_.wait_until(lock, deadline + std::chrono::microseconds(1));
        }
        return false;
    }

    void wake() override {
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;

}  // namespace

Clock& clock() {
    static SteadyClock steady;
    std::lock_guard lock(g_clockMutex);
    return g_clock ? *g_clock : steady;
}

void setClock(std::shared_ptr<Clock> c) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(c);
}

Clock::TimePoint VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool VirtualClock::sleepUntil(TimePoint deadline, const std::function<bool()>& stopped) {
    if (stopped()) return false;
    std::lock_guard lock(mutex_);
    // "Strictly after": land one nanosecond past the deadline.
    if (now_ <= deadline) now_ = deadline + Duration(1);
    return true;
}

Clock::WallTime VirtualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return WallTime(now_.time_since_epoch() + wallOffset_);
}

void VirtualClock::setWallTime(WallTime t) {
    std::lock_guard lock(mutex_);
    // Example: now_ at 5 s and the wall time set to 100 s give an offset of 95 s; after advance(2
    // s), wallNow() reads 102 s.
    wallOffset_ = t.time_since_epoch() - now_.time_since_epoch();
}

void VirtualClock::advance(Duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
}

}  // namespace fc::services
