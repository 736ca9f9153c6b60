#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace fc::services {

// A monotonic clock the countdown paces itself by. Tests swap in a virtual one.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
    // The system's wall clock, which the user or NTP may set: for a run that ends
    // at a time of day.
    using WallTime = std::chrono::time_point<std::chrono::system_clock, Duration>;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const {
        return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
    }

    // Sleeps until `deadline` has passed (strictly) or `stopped()` turns true after a
    // wake(). Returns false when it returned because of a stop.
    virtual bool sleepUntil(TimePoint deadline, const std::function<bool()>& stopped) = 0;

    // Wakes every sleeper so it rechecks its stop condition.
    virtual void wake() = 0;
};

// The process-wide clock: the steady clock unless a test installed another.
Clock& clock();
void setClock(std::shared_ptr<Clock> clock);  // nullptr restores the steady clock

// A clock that only moves when told to. sleepUntil() advances it straight to the
// deadline, so paced code runs at full speed with exact virtual timings.
class VirtualClock final : public Clock {
public:
    TimePoint now() const override;
    // Moves with now(), from where setWallTime() put it (the epoch at first).
    WallTime wallNow() const override;
    bool sleepUntil(TimePoint deadline, const std::function<bool()>& stopped) override;
    void wake() override {}
    void advance(Duration d);
    // Sets the wall clock, as a user or NTP would; the monotonic clock stays.
    void setWallTime(WallTime t);

private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    Duration wallOffset_{};  // wall time minus monotonic time
};

}  // namespace fc::services
