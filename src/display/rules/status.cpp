/*
 * Works out the time left in a run, from a typed start and the elapsed time or from a plan under
 * way, and gathers status announcements into one queued signal from a single shared notifier.
 */
#include "display/rules/status.h"

#include "display/rules/countdown.h"

#include <algorithm>
#include <chrono>

namespace fc::display {

std::int64_t RemainingMs(std::int32_t minutes, std::int32_t seconds,
                         services::Clock::Duration elapsed) {
    // The time left reaches zero as 00:00 appears, one second less than the values shown: 05:00
    // shows 301 values, so 300000 ms.
    const std::int64_t total = std::max<std::int64_t>(0, RunLength(minutes, seconds) - 1) * 1000;
    const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::clamp<std::int64_t>(total - gone, 0, total);
}

std::int64_t RemainingMs(const RunPlan& plan, services::Clock::TimePoint now,
                         services::Clock::WallTime wallNow) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    if (plan.until) {
        // The last value, 00:01, stands until the time of day itself.
        return std::max<std::int64_t>(0,
                                      duration_cast<milliseconds>(*plan.until - wallNow).count());
    }
    return RemainingMs(plan.startMinutes, plan.startSeconds,
                       now < plan.start ? services::Clock::Duration::zero() : now - plan.start);
}

void StatusNotifier::notify() {
    // Only the first call while one is pending queues an announcement; calls until it runs add
    // nothing.
    if (pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the emit, so a notify made by a slot of changed() queues a fresh one.
            pending_ = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

StatusNotifier& statusNotifier() {
    static StatusNotifier notifier;
    return notifier;
}

}  // namespace fc::display
