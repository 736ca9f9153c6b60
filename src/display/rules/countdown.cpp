#include "display/rules/countdown.h"

#include "display/rules/timetext.h"
#include "services/core/text.h"

#include <chrono>

namespace fc::display {
namespace {

using services::Clock;
using std::chrono::seconds;

constexpr Clock::Duration kSecond = seconds(1);

// Whole seconds in `d`, rounded down (toward minus infinity).
std::int64_t floorSeconds(Clock::Duration d) { return std::chrono::floor<seconds>(d).count(); }

// Values shown in the first minute of a typed start: the seconds as typed down to 0.
std::int64_t firstMinuteValues(std::int32_t startSeconds) {
    return startSeconds < 0 ? 0 : std::int64_t{startSeconds} + 1;
}

QString field(std::int64_t value) {
    QString text = QString::number(value);
    if (text.size() == 1) text.prepend(u'0');
    return text;
}

}  // namespace

bool TimeSpoken(std::int64_t left) {
    return left <= 10 || (left <= 60 && left % 10 == 0) || left % 60 == 0;
}

std::int64_t RunLength(std::int32_t startMinutes, std::int32_t startSeconds) {
    if (startMinutes < 0) return 0;
    return firstMinuteValues(startSeconds) + std::int64_t{startMinutes} * 60;
}

RunPoint RunAt(const RunPlan& plan, Clock::TimePoint now, Clock::WallTime wallNow) {
    RunPoint p;
    if (plan.until) {
        const Clock::Duration left = *plan.until - wallNow;
        if (left <= Clock::Duration::zero()) {
            p.ended = true;
            p.overSeconds = floorSeconds(-left);
            return p;
        }
        // The whole seconds still to go, counting a part as whole: 00:01 is the last.
        const std::int64_t whole = -floorSeconds(-left);
        p.minutes = whole / 60;
        p.seconds = whole % 60;
        return p;
    }
    const std::int64_t k = now < plan.start ? 0 : floorSeconds(now - plan.start);
    const std::int64_t length = RunLength(plan.startMinutes, plan.startSeconds);
    if (k >= length) {
        p.ended = true;
        p.overSeconds = k - length;
        return p;
    }
    // Minutes and seconds count down as typed: 02:75 ... 02:00, then 01:59.
    const std::int64_t first = firstMinuteValues(plan.startSeconds);
    if (k < first) {
        p.minutes = plan.startMinutes;
        p.seconds = plan.startSeconds - k;
    } else {
        const std::int64_t j = k - first;
        p.minutes = plan.startMinutes - 1 - j / 60;
        p.seconds = 59 - j % 60;
    }
    return p;
}

QString PointText(const RunPoint& point) {
    if (point.ended) return OvertimeText(point.overSeconds);
    return services::join({field(point.minutes), u":", field(point.seconds)});
}

QString OvertimeText(std::int64_t overSeconds) {
    return services::join({u"+", field(overSeconds / 60), u":", field(overSeconds % 60)});
}

std::optional<Warning> WarningAt(const std::vector<Warning>& warnings, std::int64_t left) {
    std::optional<Warning> found;
    for (const Warning& w : warnings) {
        if (w.seconds >= left && (!found || w.seconds < found->seconds)) found = w;
    }
    return found;
}

QString WarningText(std::int64_t seconds) {
    const std::int64_t minutes = seconds / 60;
    const std::int64_t rest = seconds % 60;
    QString text = QStringLiteral("还剩 ");
    if (minutes > 0) text += QString::number(minutes) + QStringLiteral(" 分");
    if (minutes > 0 && rest > 0) text += u' ';
    if (rest > 0 || minutes == 0) text += QString::number(rest) + QStringLiteral(" 秒");
    // "还剩 5 分钟" for whole minutes, as people say it.
    if (rest == 0 && minutes > 0) text += u'钟';
    return text;
}

QDateTime UntilTarget(int minuteOfDay, const QDateTime& now) {
    QDateTime today = now;  // in the same zone
    today.setTime(QTime(minuteOfDay / 60, minuteOfDay % 60));
    constexpr qint64 kHalfDaySeconds = 12 * 60 * 60;
    if (today <= now) {
        // Passed today: long ago, it means tomorrow's.
        return now.secsTo(today) > -kHalfDaySeconds ? today : today.addDays(1);
    }
    // Still to come today, unless yesterday's passed within the half day.
    const QDateTime yesterday = today.addDays(-1);
    return now.secsTo(yesterday) > -kHalfDaySeconds ? yesterday : today;
}

RunPlan Resumed(RunPlan plan, Clock::Duration paused) {
    plan.start += paused;
    if (plan.until) *plan.until += paused;
    plan.resumed = true;
    return plan;
}

void RunCountdownSequence(const RunPlan& plan, const std::atomic<std::int32_t>& flashSeconds,
                          const Clock& clock, CountdownSink& sink) {
    bool first = true;
    bool finished = false;
    std::optional<std::int64_t> phase;  // the warning in force (its start), -1 for none
    for (;;) {
        const Clock::TimePoint now = clock.now();
        const Clock::WallTime wallNow = clock.wallNow();
        const RunPoint point = RunAt(plan, now, wallNow);
        Clock::TimePoint next;
        if (!point.ended) {
            const std::int64_t left = point.minutes * 60 + point.seconds;
            const std::optional<Warning> warning = WarningAt(plan.warnings, left);
            const std::int64_t key = warning ? warning->seconds : -1;
            // A warning is told as it starts, not when a run begins or resumes in it;
            // told instead of the value, which it says in other words.
            const bool warningStarts = phase && phase != key && warning;
            if (phase != key) {
                sink.setDigitColor(warning ? std::optional(warning->color) : std::nullopt);
                phase = key;
            }
            if (point.minutes == 0 && point.seconds < flashSeconds.load()) sink.setFlashPeriod(500);
            // A resumed run's first value was shown (and told, if at all) before the pause.
            const bool told = first ? !plan.resumed : !warningStarts && TimeSpoken(left);
            sink.showTime(PointText(point), told);
            if (warningStarts) sink.warningReached(WarningText(warning->seconds));
            first = false;
        } else {
            if (!finished) {
                sink.finish();
                finished = true;
                if (!plan.overtime) return;
            }
            sink.showOvertime(OvertimeText(point.overSeconds),
                              point.overSeconds > 0 && point.overSeconds % 60 == 0);
        }
        if (plan.until) {
            // Paced by the wall clock's seconds, asked afresh after every wait: a clock
            // set meanwhile moves the run at its next change.
            const Clock::Duration left = *plan.until - wallNow;
            const Clock::Duration toNext = left > Clock::Duration::zero()
                                               ? left - (-floorSeconds(-left) - 1) * kSecond
                                               : (point.overSeconds + 1) * kSecond + left;
            next = now + toNext;
        } else {
            // On the monotonic schedule: the next change at start + (k + 1) s.
            const std::int64_t k = now < plan.start ? 0 : floorSeconds(now - plan.start);
            next = plan.start + (k + 1) * kSecond;
        }
        if (!sink.waitUntil(next)) return;
    }
}

}  // namespace fc::display
