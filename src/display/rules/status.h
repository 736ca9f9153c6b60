#pragma once

#include "display/rules/countdown.h"
#include "services/core/clock.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

namespace fc::display {

// What the display is doing, as reported to anything outside the windows (the
// remote control). Plain data: taken on the UI thread, read anywhere.
struct DisplayStatus {
    enum class State { Ready, Running, Paused, Ended };

    bool open = false;
    State state = State::Ready;
    // Time left in the run; the whole start time while ready, 0 once ended.
    std::int64_t remainingMs = 0;
    std::int32_t startMinutes = 0;
    std::int32_t startSeconds = 0;
    QString title;
    // The time panel's text as shown ("04:59", "时间到").
    QString shown;

    bool operator==(const DisplayStatus&) const = default;
};

inline QString StateName(DisplayStatus::State state) {
    switch (state) {
        case DisplayStatus::State::Ready:
            return QStringLiteral("ready");
        case DisplayStatus::State::Running:
            return QStringLiteral("running");
        case DisplayStatus::State::Paused:
            return QStringLiteral("paused");
        case DisplayStatus::State::Ended:
            return QStringLiteral("ended");
    }
    return {};
}

// Time left until a run from `minutes`:`seconds` shows 00:00, `elapsed` after its
// start; the whole of it before the start. Counted from the values the run shows
// (02:75 shows 196 values, 01:-5 shows 60), so it agrees with the run's schedule.
std::int64_t RemainingMs(std::int32_t minutes, std::int32_t seconds,
                         services::Clock::Duration elapsed);
// The same for a run under way (resumed, or counting to a time of day) at `now`.
std::int64_t RemainingMs(const RunPlan& plan, services::Clock::TimePoint now,
                         services::Clock::WallTime wallNow);

// Announces, on the UI thread, that the status may have changed: the display opened
// or closed, a run started, showed a new value, ended or was reset.
// Callable from any thread: changes made together are told once, from the event
// loop, after the code that made them has finished.
class StatusNotifier final : public QObject {
    Q_OBJECT

public:
    void notify();

signals:
    void changed();

private:
    std::atomic<bool> pending_{false};
};
StatusNotifier& statusNotifier();

}  // namespace fc::display
