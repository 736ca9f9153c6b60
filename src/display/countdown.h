#pragma once

#include "services/clock.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace fc::display {

// Where a countdown run puts its output. The display writes to its labels and
// timers; tests record.
class CountdownSink {
public:
    virtual ~CountdownSink() = default;
    virtual void setFlashPeriod(int ms) = 0;
    // `spoken`: a screen reader following the time is told of this value.
    virtual void showTime(const QString& text, bool spoken) = 0;
    // Returns false when the run has been ended meanwhile.
    virtual bool waitUntil(services::Clock::TimePoint deadline) = 0;
    // The end of a completed run: flash off, not running, "时间到" shown.
    virtual void finish() = 0;
};

// Whether a running countdown is told to a screen reader when it shows `left`
// seconds: every full minute, every ten seconds of the last minute and every
// second of the last ten. Told every second, it would never stop talking.
bool TimeSpoken(std::int64_t left);

// How many values a run from `startMinutes`:`startSeconds` shows, 00:00 included.
std::int64_t RunValueCount(std::int32_t startMinutes, std::int32_t startSeconds);

// The run from the start time down to 00:00, then finish(). The first value is
// told (it may follow "时间到"), later ones as TimeSpoken() says. Value k is shown at
// `start` + k seconds and the end comes at `start` + (number of values) seconds,
// so time spent between the waits never adds up. `flashSeconds` is read afresh
// every second.
void RunCountdownSequence(std::int32_t startMinutes, std::int32_t startSeconds,
                          const std::atomic<std::int32_t>& flashSeconds,
                          services::Clock::TimePoint start, CountdownSink& sink);

}  // namespace fc::display
