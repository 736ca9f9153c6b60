/*
 * Walks a run from the start time down to 00:00, handing each value to the sink and waiting until
 * its absolute deadline, then calls finish(); an ended wait returns without it.
 */
#include "display/countdown.h"

#include "display/timetext.h"
#include "services/text.h"

#include <chrono>

namespace fc::display {

bool TimeSpoken(std::int64_t left) {
    // E.g. 70 is silent; 60, 30, 120 and 7 are told.
    return left <= 10 || (left <= 60 && left % 10 == 0) || left % 60 == 0;
}

std::int64_t RunValueCount(std::int32_t startMinutes, std::int32_t startSeconds) {
    // E.g. 1:30 gives 31 + 60 = 91 values; negative seconds skip that minute's values.
    if (startMinutes < 0) return 0;
    return (startSeconds >= 0 ? std::int64_t{startSeconds} + 1 : 0) +
           std::int64_t{startMinutes} * 60;
}

void RunCountdownSequence(std::int32_t startMinutes, std::int32_t startSeconds,
                          const std::atomic<std::int32_t>& flashSeconds,
                          services::Clock::TimePoint start, CountdownSink& sink) {
    std::int32_t minutes = startMinutes;
    std::int32_t seconds = startSeconds;
    std::int64_t shown = 0;  // values shown so far: the schedule, in seconds from start
    while (minutes >= 0) {
        const QString minutesField = TimeField(minutes);
        while (seconds >= 0) {
            const QString secondsField = TimeField(seconds);
            // Only in the last minute, below the flash count read now.
            if (minutes == 0 && seconds < flashSeconds.load()) sink.setFlashPeriod(500);
            const std::int64_t left = std::int64_t{minutes} * 60 + seconds;
            sink.showTime(services::join({minutesField, u":", secondsField}),
                          shown == 0 || TimeSpoken(left));
            --seconds;
            ++shown;
            // Counted from `start`, so a slow step never delays later values.
            if (!sink.waitUntil(start + std::chrono::seconds(shown))) return;
        }
        --minutes;
        seconds = 59;
    }
    sink.finish();
}

}  // namespace fc::display
