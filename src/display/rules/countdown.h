#pragma once

#include "services/core/clock.h"
#include "ui/design/colorvalue.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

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

    // The digits' colour: a warning's, or (nullopt) the text colour. Written as
    // each stretch of a run begins and whenever a warning starts.
    virtual void setDigitColor(std::optional<ui::Color> warning) { static_cast<void>(warning); }
    // A warning started during the run; `told` is what a screen reader hears.
    virtual void warningReached(const QString& told) { static_cast<void>(told); }
    // Past the end of a run that counts on: how far over, "+01:05".
    virtual void showOvertime(const QString& text, bool spoken) {
        static_cast<void>(text);
        static_cast<void>(spoken);
    }
};

// From `seconds` left on, the digits take `color`.
struct Warning {
    std::int64_t seconds = 0;
    ui::Color color = 0;
};

// One run, from F2 (or a resume) on.
struct RunPlan {
    // The start time as typed; value k is shown at `start` + k seconds.
    std::int32_t startMinutes = 0;
    std::int32_t startSeconds = 0;
    services::Clock::TimePoint start{};
    // Set: the run counts to this time of day instead, showing the whole seconds
    // left, and follows the system clock when it is set.
    std::optional<services::Clock::WallTime> until;
    // A resumed run shows where it stood without telling it again.
    bool resumed = false;
    // Past the end, count on: "+00:01", "+00:02", ...
    bool overtime = false;
    std::vector<Warning> warnings;
};

// What a run shows at a moment.
struct RunPoint {
    bool ended = false;
    std::int64_t minutes = 0;  // the value shown, before the end
    std::int64_t seconds = 0;
    std::int64_t overSeconds = 0;  // whole seconds since the end, once ended
};

// Whether a running countdown is told to a screen reader when it shows `left`
// seconds: every full minute, every ten seconds of the last minute and every
// second of the last ten. Told every second, it would never stop talking.
bool TimeSpoken(std::int64_t left);

// Number of values a typed start shows, one a second (the run's length in seconds).
std::int64_t RunLength(std::int32_t startMinutes, std::int32_t startSeconds);

// Where `plan` stands at `now` (and the wall clock at `wallNow`).
RunPoint RunAt(const RunPlan& plan, services::Clock::TimePoint now,
               services::Clock::WallTime wallNow);

// "MM:SS" of a value, "+MM:SS" past the end.
QString PointText(const RunPoint& point);
QString OvertimeText(std::int64_t overSeconds);

// The warning in force with `left` seconds to go, if any: the one with the
// smallest start at or above `left`.
std::optional<Warning> WarningAt(const std::vector<Warning>& warnings, std::int64_t left);
// What a screen reader hears as a warning starts: "还剩 5 分钟".
QString WarningText(std::int64_t seconds);

// The time of day `minuteOfDay` (minutes after midnight) seen from `now`, in local
// time: the next one to come, unless one passed less than 12 hours ago. So at 10:05
// "10:00" has passed (the run is over at once) and at 23:30 "00:15" is tonight's.
QDateTime UntilTarget(int minuteOfDay, const QDateTime& now);

// The run paused for `paused` carries on where it stood: later by that much, on
// the wall clock too.
RunPlan Resumed(RunPlan plan, services::Clock::Duration paused);

// The run from where `plan` stands at `clock`'s now down to the end, then finish(),
// then with `overtime` the time over, until ended. A fresh run tells its first value
// (it may follow "时间到"), later ones as TimeSpoken() says. Each change comes at its
// own moment on the schedule, so time spent between the waits never adds up.
// `flashSeconds` is read afresh every second.
void RunCountdownSequence(const RunPlan& plan, const std::atomic<std::int32_t>& flashSeconds,
                          const services::Clock& clock, CountdownSink& sink);

}  // namespace fc::display
