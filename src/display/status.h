#pragma once

#include <QString>

#include <cstdint>

namespace fc::display {

// What the display is doing, as reported to anything outside the windows (the
// remote control). Plain data: taken on the UI thread, read anywhere.
struct DisplayStatus {
    enum class State { Ready, Running, Ended };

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
        case DisplayStatus::State::Ended:
            return QStringLiteral("ended");
    }
    return {};
}

}  // namespace fc::display
