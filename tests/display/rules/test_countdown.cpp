// The countdown run as a sequence of writes and waits on a virtual clock: which
// values come, when the flash starts, when the end comes, and that time spent
// between the waits never makes the run late.
#include "display/rules/countdown.h"
#include "display/rules/status.h"

#include <QTest>
#include <QTimeZone>

#include <algorithm>

#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace fc;
using namespace std::chrono_literals;
using services::Clock;

namespace {

// One sink call, with its time since the run began; only Show events use text and spoken.
struct Event {
    enum Kind { Flash, Show, Finish } kind;
    QString text;
    Clock::Duration at;  // since the start
    bool spoken = false;
};

// Records every output with its virtual time. `busy` is how long each write takes,
// to show that it is not added to the run.
class RecordingSink final : public display::CountdownSink {
public:
    // An endAfterWaits of -1 never matches, because waits starts at 0 and only counts up, so by
    // default the sink never ends a run itself.
    RecordingSink(services::VirtualClock& clock, Clock::TimePoint start, Clock::Duration busy = 0ns,
                  int endAfterWaits = -1)
        : clock_(clock), start_(start), busy_(busy), endAfterWaits_(endAfterWaits) {}

    // Every run in this file flashes with a 500 ms period; any other period fails the test from
    // inside the sink.
    void setFlashPeriod(int ms) override {
        QCOMPARE(ms, 500);
        events.push_back({Event::Flash, {}, clock_.now() - start_});
    }
    // The event is stamped before the clock is moved by busy_, so a value's time is the moment its
    // write began. onShow may change the clocks in the middle of a run.
    void showTime(const QString& text, bool spoken) override {
        events.push_back({Event::Show, text, clock_.now() - start_, spoken});
        log << (spoken ? text + " told" : text);
        if (onShow) onShow(text);
        clock_.advance(busy_);
    }
    // Returning false ends the run. That happens at the endAfterWaits-th wait, once the overtime
    // limit is reached, or when the deadline lies past pauseAt. Otherwise the virtual clock sleeps
    // to the deadline with a predicate that never ends it early, and sleepUntil's result is passed
    // back to the run.
    bool waitUntil(Clock::TimePoint deadline) override {
        if (waits == endAfterWaits_ || stopAtNextWait) return false;
        // The deadline lies past the pause, so the pause falls between two changes. For example,
        // with pauseAt at 2.3 s and now at 2 s, the clock moves 0.3 s and the run ends there.
        if (pauseAt && deadline - start_ > *pauseAt) {
            // Paused (the run ended) at that moment, between two changes.
            clock_.advance(*pauseAt - (clock_.now() - start_));
            return false;
        }
        // Counts only waits that went on, so runs() can demand exactly one wait per value shown.
        ++waits;
        return clock_.sleepUntil(deadline, [] { return false; });
    }
    void finish() override {
        events.push_back({Event::Finish, {}, clock_.now() - start_});
        log << "end";
    }
    // No warning colour is logged as "colour text"; a warning colour is logged as six hex digits
    // in 0xBBGGRR order.
    void setDigitColor(std::optional<ui::Color> warning) override {
        log << (warning ? QStringLiteral("colour %1").arg(*warning, 6, 16, QLatin1Char('0'))
                        : QStringLiteral("colour text"));
    }
    void warningReached(const QString& told) override { log << "told " + told; }
    // When overtimeLeft counts down to zero, the next wait ends the run. A value of 2 stops it
    // after two overtime values, and 0 sets no limit.
    void showOvertime(const QString& text, bool spoken) override {
        log << (spoken ? text + " told" : text);
        overtimeAt.push_back(clock_.now() - start_);
        if (overtimeLeft > 0 && --overtimeLeft == 0) stopAtNextWait = true;
    }

    QStringList shown() const {
        QStringList out;
        for (const Event& e : events) {
            if (e.kind == Event::Show) out << e.text;
        }
        return out;
    }
    // The value shown together with the first flash write, or empty.
    QString flashStartsWith() const {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind == Event::Flash)
                return i + 1 < events.size() ? events[i + 1].text : QString();
        }
        return {};
    }
    // The values a screen reader was told of.
    QStringList spoken() const {
        QStringList out;
        for (const Event& e : events) {
            if (e.kind == Event::Show && e.spoken) out << e.text;
        }
        return out;
    }
    // A run counts as finished only when its last recorded event is Finish.
    bool finished() const { return !events.empty() && events.back().kind == Event::Finish; }

    std::vector<Event> events;
    int waits = 0;
    // Everything in order: values ("00:10", "00:09 told"), colours, warnings told,
    // the end and the time over.
    QStringList log;
    std::vector<Clock::Duration> overtimeAt;
    int overtimeLeft = 0;  // > 0: stop after that many values of overtime
    bool stopAtNextWait = false;
    std::optional<Clock::Duration> pauseAt;  // since the start
    std::function<void(const QString&)> onShow;

private:
    // Held by reference, so the sink must not outlive the clock its test made.
    services::VirtualClock& clock_;
    Clock::TimePoint start_;
    Clock::Duration busy_;
    int endAfterWaits_;
};

// A run from a typed start at `start`, as F2 begins it.
void runTyped(std::int32_t minutes, std::int32_t seconds, const std::atomic<std::int32_t>& flash,
              const services::VirtualClock& clock, Clock::TimePoint start,
              display::CountdownSink& sink) {
    // Only the typed start is set; the other plan fields keep their defaults. The flash is passed
    // as an atomic by reference so that the run reads it while it goes on.
    display::RunPlan plan;
    plan.startMinutes = minutes;
    plan.startSeconds = seconds;
    plan.start = start;
    display::RunCountdownSequence(plan, flash, clock, sink);
}

}  // namespace

class CountdownTest : public QObject {
    Q_OBJECT
private slots:
    // The "values" column counts every value from the start down to 00:00 inclusive, so 5:00 gives
    // 5*60+0+1 = 301.
    void runs_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("flash");
        QTest::addColumn<int>("values");
        QTest::addColumn<QStringList>("first");  // the first values shown
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("flashFrom");  // value shown with the first flash write

        QTest::newRow("5:00") << 5 << 0 << 0 << 301 << QStringList{"05:00", "04:59", "04:58"}
                              << "00:00"
                              << "";
        // A 0:00 start already lies inside the flash, so the flash write comes before its single
        // value.
        QTest::newRow("0:00 flash 5") << 0 << 0 << 5 << 1 << QStringList{"00:00"} << "00:00"
                                      << "00:00";
        QTest::newRow("0:00 flash 0") << 0 << 0 << 0 << 1 << QStringList{"00:00"} << "00:00"
                                      << "";
        // Flash 10 first writes the flash with 00:09: a value flashes when fewer seconds than the
        // flash remain. 1:05 gives 65+1 = 66 values.
        QTest::newRow("1:05 flash 10")
            << 1 << 5 << 10 << 66 << QStringList{"01:05", "01:04"} << "00:00"
            << "00:09";
        // A flash of 90 still starts no earlier than 00:59, as these rows expect.
        QTest::newRow("3:00 flash 90")
            << 3 << 0 << 90 << 181 << QStringList{"03:00", "02:59"} << "00:00"
            << "00:59";
        QTest::newRow("12:00") << 12 << 0 << 0 << 721 << QStringList{"12:00", "11:59"} << "00:00"
                               << "";
        QTest::newRow("100:00") << 100 << 0 << 0 << 6001 << QStringList{"100:00", "99:59"}
                                << "00:00"
                                << "";
        // Seconds above 59 are shown as typed: 2:75 runs 2*60+75+1 = 196 values, beginning at
        // "02:75".
        QTest::newRow("2:75") << 2 << 75 << 0 << 196 << QStringList{"02:75", "02:74"} << "00:00"
                              << "";
        // A negative start shows no value, needs no wait and finishes at once.
        QTest::newRow("-1:30") << -1 << 30 << 5 << 0 << QStringList{} << ""
                               << "";
        // A minus in the seconds makes this start begin at 02:59, so it shows 180 values down to
        // 00:00.
        QTest::newRow("3:-5") << 3 << -5 << 0 << 180 << QStringList{"02:59", "02:58"} << "00:00"
                              << "";
        QTest::newRow("0:-1") << 0 << -1 << 5 << 0 << QStringList{} << ""
                              << "";
        // A negative flash behaves like no flash at all.
        QTest::newRow("flash -3") << 0 << 3 << -3 << 4 << QStringList{"00:03"} << "00:00"
                                  << "";
    }
    void runs() {
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        QFETCH(int, flash);
        QFETCH(int, values);
        QFETCH(QStringList, first);
        QFETCH(QString, last);
        QFETCH(QString, flashFrom);

        services::VirtualClock clock;
        const Clock::TimePoint start = clock.now();
        RecordingSink sink(clock, start);
        std::atomic<std::int32_t> flashSeconds{flash};
        runTyped(minutes, seconds, flashSeconds, clock, start, sink);

        const QStringList shown = sink.shown();
        QCOMPARE(shown.size(), values);
        QCOMPARE(shown.mid(0, first.size()), first);
        if (!last.isEmpty()) QCOMPARE(shown.back(), last);
        QCOMPARE(sink.flashStartsWith(), flashFrom);
        QVERIFY(sink.finished());
        // There is one wait after each value, the last one being the wait before the end.
        QCOMPARE(sink.waits, values);
        // "时间到" comes one full wait after the last value: N seconds after the start.
        const Clock::Duration end = sink.events.back().at;
        QVERIFY(end >= std::chrono::seconds(values));
        QVERIFY(end < std::chrono::seconds(values) + 1ms);

        // The time left the remote control reports agrees with the schedule: at
        // each value, the time until 00:00 shows; nothing after the end.
        QCOMPARE(display::RunLength(minutes, seconds), values);
        std::int64_t k = 0;
        for (const Event& e : sink.events) {
            if (e.kind != Event::Show) continue;
            QCOMPARE(display::RemainingMs(minutes, seconds, e.at), (values - 1 - k) * 1000);
            QCOMPARE(display::RemainingMs(minutes, seconds, e.at + 400ms),
                     std::max<std::int64_t>(0, (values - 1 - k) * 1000 - 400));
            ++k;
        }
        QCOMPARE(display::RemainingMs(minutes, seconds, end), 0);
    }

    // Told: the first value (it may follow "时间到"), each full minute, each ten
    // seconds of the last minute, each of the last ten seconds.
    void toldValues_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QStringList>("told");
        // Inside the last minute, each ten seconds is told, and then each of the last ten.
        const QStringList lastMinute = {"00:50", "00:40", "00:30", "00:20", "00:10",
                                        "00:09", "00:08", "00:07", "00:06", "00:05",
                                        "00:04", "00:03", "00:02", "00:01", "00:00"};
        // 2:05 tells its first value, then 02:00 and 01:00 as full minutes, then the last minute.
        QTest::newRow("2:05") << 2 << 5 << QStringList{"02:05", "02:00", "01:00"} + lastMinute;
        QTest::newRow("1:00") << 1 << 0 << QStringList{"01:00"} + lastMinute;
        QTest::newRow("0:12") << 0 << 12
                              << QStringList{"00:12", "00:10", "00:09", "00:08", "00:07", "00:06",
                                             "00:05", "00:04", "00:03", "00:02", "00:01", "00:00"};
        QTest::newRow("0:03") << 0 << 3 << QStringList{"00:03", "00:02", "00:01", "00:00"};
        QTest::newRow("0:00") << 0 << 0 << QStringList{"00:00"};
        // Seconds above 59 count as seconds: 90 left is not a full minute, 60 is.
        QTest::newRow("0:90") << 0 << 90 << QStringList{"00:90", "00:60"} + lastMinute;
    }
    // Flash 0 keeps flash writes out of the events, so only values are compared.
    void toldValues() {
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        QFETCH(QStringList, told);
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now());
        std::atomic<std::int32_t> flashSeconds{0};
        runTyped(minutes, seconds, flashSeconds, clock, clock.now(), sink);
        QCOMPARE(sink.spoken(), told);
    }

    // Flash 3 from 0:05 writes "F" just before each of the three values below 3 s.
    void flashIsWrittenBeforeEveryFinalValue() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now());
        std::atomic<std::int32_t> flashSeconds{3};
        runTyped(0, 5, flashSeconds, clock, clock.now(), sink);
        QStringList order;
        for (const auto& e : sink.events)
            order << (e.kind == Event::Flash ? "F" : e.kind == Event::Show ? e.text : "end");
        QCOMPARE(order, QStringList({"00:05", "00:04", "00:03", "F", "00:02", "F", "00:01", "F",
                                     "00:00", "end"}));
    }

    // Index 0 to 74 hold 02:75 to 02:01, so 02:00 is at index 75. After that the seconds fold to
    // 59, so neither 01:75 nor 00:60 appears.
    void secondsAboveFiftyNineOnlyInTheFirstMinute() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now());
        std::atomic<std::int32_t> flashSeconds{0};
        runTyped(2, 75, flashSeconds, clock, clock.now(), sink);
        const QStringList shown = sink.shown();
        QCOMPARE(shown.indexOf("02:00"), 75);
        QCOMPARE(shown.at(76), QStringLiteral("01:59"));
        QVERIFY(!shown.contains("01:75") && !shown.contains("00:60"));
    }

    // The sink raises the flash to 10 as 00:03 shows. An F appears before 00:02, which proves the
    // threshold is read again before each value and not only at the start.
    void flashThresholdIsReadEverySecond() {
        services::VirtualClock clock;
        std::atomic<std::int32_t> flashSeconds{0};
        struct Sink final : display::CountdownSink {
            std::atomic<std::int32_t>* flash;
            services::VirtualClock* clock;
            QStringList log;
            void setFlashPeriod(int) override { log << "F"; }
            void showTime(const QString& t, bool) override {
                log << t;
                if (t == "00:03") *flash = 10;  // changed while the run goes on
            }
            bool waitUntil(Clock::TimePoint d) override {
                return clock->sleepUntil(d, [] { return false; });
            }
            void finish() override {}
        } sink;
        sink.flash = &flashSeconds;
        sink.clock = &clock;
        runTyped(0, 4, flashSeconds, clock, clock.now(), sink);
        QCOMPARE(sink.log,
                 QStringList({"00:04", "00:03", "F", "00:02", "F", "00:01", "F", "00:00"}));
    }

    // Each write costs 40 ms of virtual time. Deadlines are counted from the start rather than
    // from the end of the last write; otherwise the 61st value would come 60*40 ms = 2.4 s late.
    void timeSpentWritingDoesNotMakeTheRunLate() {
        services::VirtualClock clock;
        const Clock::TimePoint start = clock.now();
        RecordingSink sink(clock, start, 40ms);  // each write takes 40 ms
        std::atomic<std::int32_t> flashSeconds{0};
        runTyped(1, 0, flashSeconds, clock, start, sink);
        int k = 0;
        for (const Event& e : sink.events) {
            if (e.kind != Event::Show) continue;
            // Value k stands at start + k s, however long the writes before it took.
            QVERIFY2(e.at >= std::chrono::seconds(k) && e.at < std::chrono::seconds(k) + 1ms,
                     qPrintable(e.text));
            ++k;
        }
        QCOMPARE(k, 61);
        QVERIFY(sink.events.back().at < 61s + 1ms);
    }

    // Three waits go on and the fourth is refused, so four values show and no end follows. The
    // flash writes this large flash causes are not values and do not count as shown.
    void anEndedRunStopsWithoutItsEndSteps() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now(), 0ns, 3);
        std::atomic<std::int32_t> flashSeconds{100};
        runTyped(0, 10, flashSeconds, clock, clock.now(), sink);
        QCOMPARE(sink.shown(), QStringList({"00:10", "00:09", "00:08", "00:07"}));
        QVERIFY(!sink.finished());
    }

    // 122 overtime values cover +00:00 to +02:01. Overtime is told at each full minute, +01:00 and
    // +02:00, but not at +00:00.
    void overtimeCountsOnAndTellsEachFullMinute() {
        services::VirtualClock clock;
        const Clock::TimePoint start = clock.now();
        RecordingSink sink(clock, start);
        sink.overtimeLeft = 122;  // +00:00 ... +02:01
        display::RunPlan plan;
        plan.startSeconds = 2;
        plan.start = start;
        plan.overtime = true;
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(plan, flashSeconds, clock, sink);
        QCOMPARE(sink.log.mid(0, 7), QStringList({"colour text", "00:02 told", "00:01 told",
                                                  "00:00 told", "end", "+00:00", "+00:01"}));
        QCOMPARE(sink.log.filter("told"), QStringList({"00:02 told", "00:01 told", "00:00 told",
                                                       "+01:00 told", "+02:00 told"}));
        QCOMPARE(sink.log.count("end"), 1);
        QCOMPARE(sink.log.last(), QStringLiteral("+02:01"));
        // +n comes n seconds after the end, which is 3 s after the start.
        for (int n : {0, 1, 61, 121}) {
            const Clock::Duration at = sink.overtimeAt.at(n);
            QVERIFY2(at >= std::chrono::seconds(3 + n) && at < std::chrono::seconds(3 + n) + 1ms,
                     qPrintable(QString::number(n)));
        }
    }

    // Each warning's colour is fixed by its time in the loop below. Rows check where the colour
    // change and the told text fall in relation to the value that reaches the warning.
    void warnings_data() {
        QTest::addColumn<int>("startSeconds");
        QTest::addColumn<QList<int>>("from");  // 1 s left: green, 3 s: blue, 60 s: red
        QTest::addColumn<int>("entries");      // how much of the log to compare
        QTest::addColumn<QStringList>("log");
        QTest::newRow("run into both, given in any order")
            << 4 << QList<int>{3, 1} << 11 << QStringList{"colour text",
                                                          "00:04 told",
                                                          "colour ff0000",
                                                          "00:03",
                                                          "told 还剩 3 秒",
                                                          "00:02 told",
                                                          "colour 00ff00",
                                                          "00:01",
                                                          "told 还剩 1 秒",
                                                          "00:00 told",
                                                          "end"};
        // Starting at 2 s, already under the 3 s warning, the run starts in red without telling
        // it; the 1 s warning is reached and told as usual.
        QTest::newRow("start inside one: coloured, not told")
            << 2 << QList<int>{1, 3} << 7
            << QStringList{
                   "colour ff0000", "00:02 told", "colour 00ff00", "00:01", "told 还剩 1 秒",
                   "00:00 told",    "end"};
        // In the first minute seconds are not folded, so the 60 s warning is met at "00:60" and
        // told with its minute text.
        QTest::newRow("whole minutes")
            << 62 << QList<int>{60} << 6
            << QStringList{"colour text",   "00:62 told", "00:61",
                           "colour 0000ff", "00:60",      "told 还剩 1 分钟"};
    }
    void warnings() {
        QFETCH(int, startSeconds);
        QFETCH(QList<int>, from);
        QFETCH(int, entries);
        QFETCH(QStringList, log);
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now());
        display::RunPlan plan;
        plan.startSeconds = startSeconds;
        plan.start = clock.now();
        for (int seconds : from) {
            // 1 s maps to 0x00FF00, 3 s to 0xFF0000 and anything else to 0x0000FF, which the
            // expected log reads back as hex.
            plan.warnings.push_back({seconds, seconds == 1   ? 0x00FF00u
                                              : seconds == 3 ? 0xFF0000u
                                                             : 0x0000FFu});
        }
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(plan, flashSeconds, clock, sink);
        QCOMPARE(sink.log.mid(0, entries), log);
        // Each warning the run goes into is told once.
        int entered = 0;
        // Only warnings strictly below the start are entered during the run; a warning at or above
        // the start is a state the run begins in and is not told.
        for (int seconds : from) entered += seconds < startSeconds ? 1 : 0;
        QCOMPARE(sink.log.filter("told 还剩").size(), entered);
    }

    void warningText_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // Whole minutes give a minutes-only text, 90 gives minutes and seconds, and anything under
        // a minute, 0 included, gives seconds only.
        QTest::newRow("5:00") << 300 << "还剩 5 分钟";
        QTest::newRow("1:30") << 90 << "还剩 1 分 30 秒";
        QTest::newRow("0:30") << 30 << "还剩 30 秒";
        QTest::newRow("0:00") << 0 << "还剩 0 秒";
    }
    void warningText() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(display::WarningText(seconds), text);
    }

    // Paused 50 times at odd moments, for odd lengths: every value comes once, in
    // turn, and the end comes 60 s of running time after the start.
    void pausedFiftyTimesTheRunLastsItsLength() {
        services::VirtualClock clock;
        const Clock::TimePoint f2 = clock.now();
        display::RunPlan plan;
        plan.startSeconds = 59;  // 60 values: 60 s
        plan.start = f2;
        // A fixed seed makes the fifty pauses and their lengths the same on every run.
        std::mt19937 random(25);
        std::vector<Clock::Duration> pauses;  // in running time
        // The pause moments are nanoseconds of running time strictly inside the 60 s run.
        std::uniform_int_distribution<std::int64_t> moment(1, 60'000'000'000 - 1);
        for (int i = 0; i < 50; ++i) pauses.push_back(Clock::Duration(moment(random)));
        std::sort(pauses.begin(), pauses.end());
        std::uniform_int_distribution<std::int64_t> length(1, 5'000'000'000);
        std::atomic<std::int32_t> flashSeconds{0};
        Clock::Duration paused{0};
        QStringList shown;
        // Each segment gets a fresh sink timed from f2 on the one clock. pauseAt is therefore the
        // running-time moment plus all the time paused so far.
        for (std::size_t i = 0; i <= pauses.size(); ++i) {
            RecordingSink sink(clock, f2);
            if (i < pauses.size()) sink.pauseAt = pauses[i] + paused;
            display::RunCountdownSequence(plan, flashSeconds, clock, sink);
            const QStringList segment = sink.shown();
            if (i > 0) {
                // A resumed run shows where it stood, without telling it again.
                QVERIFY(!segment.isEmpty() && segment.first() == shown.last());
                QVERIFY(!sink.events.front().spoken);
                shown += segment.mid(1);
            } else {
                shown += segment;
            }
            if (i == pauses.size()) {
                QVERIFY(sink.finished());
                const Clock::Duration end = sink.events.back().at;
                // The end lies 60 s of running time after f2, plus every pause.
                QVERIFY(end >= 60s + paused && end < 60s + paused + 1ms);
                break;
            }
            QVERIFY(!sink.finished());
            // Where the paused run stands is what it showed last.
            QCOMPARE(display::PointText(display::RunAt(plan, clock.now(), clock.wallNow())),
                     shown.last());
            const Clock::Duration d(length(random));
            clock.advance(d);
            paused += d;
            // Resumed moves the plan on by the pause length d, so the next segment carries on
            // where the last one stopped.
            plan = display::Resumed(plan, d);
        }
        QStringList expected;
        // One expected text for each remaining second from 59 down to 0: each value once, in
        // order.
        for (int left = 59; left >= 0; --left) expected << display::PointText({false, 0, left, 0});
        QCOMPARE(shown, expected);
    }

    void untilCountsToTheTimeOfDay() {
        services::VirtualClock clock;
        // A fixed wall time, so the result does not depend on the machine's clock.
        const Clock::WallTime wall(std::chrono::hours(500'000));
        clock.setWallTime(wall);
        RecordingSink sink(clock, clock.now());
        display::RunPlan plan;
        // An end 2.5 s away first shows 00:03. The log has no 00:00 value, and the end comes at
        // the target itself, 2.5 s after the start.
        plan.until = wall + 2500ms;
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(plan, flashSeconds, clock, sink);
        QCOMPARE(sink.log,
                 QStringList({"colour text", "00:03 told", "00:02 told", "00:01 told", "end"}));
        const Clock::Duration end = sink.events.back().at;
        QVERIFY(end >= 2500ms && end < 2501ms);
    }

    // The system clock set during a run moves it at its next change.
    void untilFollowsTheSystemClock_data() {
        QTest::addColumn<int>("jump");  // seconds, as 00:08 shows
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("end");  // seconds after the start
        // Set forward: the wall clock moves on 5 s as 00:08 shows at 2 s. At 3 s the wall reads 8
        // s, so 00:02 shows, and the end comes at 5 s. Set back by 60 s: at 3 s the wall reads -57
        // s, so 01:07 shows and the end comes at 70 s.
        QTest::newRow("set forward")
            << 5 << QStringList{"00:10", "00:09", "00:08", "00:02", "00:01"} << 5;
        QTest::newRow("set back") << -60 << QStringList{"00:10", "00:09", "00:08", "01:07", "01:06"}
                                  << 70;
    }
    void untilFollowsTheSystemClock() {
        QFETCH(int, jump);
        QFETCH(QStringList, shown);
        QFETCH(int, end);
        services::VirtualClock clock;
        const Clock::WallTime wall(std::chrono::hours(500'000));
        clock.setWallTime(wall);
        RecordingSink sink(clock, clock.now());
        bool jumped = false;
        // std::exchange makes the jump happen only the first time 00:08 shows.
        sink.onShow = [&](const QString& text) {
            if (text != "00:08" || std::exchange(jumped, true)) return;
            clock.setWallTime(clock.wallNow() + std::chrono::seconds(jump));
        };
        display::RunPlan plan;
        plan.until = wall + 10s;
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(plan, flashSeconds, clock, sink);
        QCOMPARE(sink.shown().mid(0, shown.size()), shown);
        QVERIFY(sink.finished());
        const Clock::Duration at = sink.events.back().at;
        QVERIFY(at >= std::chrono::seconds(end) && at < std::chrono::seconds(end) + 1ms);
    }

    // An end time already past: "时间到" at once, and with overtime how far over.
    void untilAlreadyPassed_data() {
        QTest::addColumn<bool>("overtime");
        QTest::addColumn<QStringList>("log");
        // No value is shown. With overtime, the 90.3 s already past shows as +01:30, and
        // overtimeLeft = 2 stops the run after +01:31.
        QTest::newRow("plain") << false << QStringList{"end"};
        QTest::newRow("overtime") << true << QStringList{"end", "+01:30", "+01:31"};
    }
    void untilAlreadyPassed() {
        QFETCH(bool, overtime);
        QFETCH(QStringList, log);
        services::VirtualClock clock;
        const Clock::WallTime wall(std::chrono::hours(500'000));
        clock.setWallTime(wall);
        RecordingSink sink(clock, clock.now());
        sink.overtimeLeft = 2;
        display::RunPlan plan;
        plan.until = wall - 90s - 300ms;
        plan.overtime = overtime;
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(plan, flashSeconds, clock, sink);
        QCOMPARE(sink.log, log);
        QVERIFY(sink.shown().isEmpty());
    }

    void untilTarget_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("until");
        QTest::addColumn<QString>("target");
        // The target is the time of day nearest to now, at most 12 hours ahead or behind: a time
        // passed minutes ago stays on the same day, while 00:15 seen from 23:30 falls on the next
        // day.
        QTest::newRow("later today") << "2026-03-10 09:00"
                                     << "10:00"
                                     << "2026-03-10 10:00";
        QTest::newRow("passed minutes ago") << "2026-03-10 10:05"
                                            << "10:00"
                                            << "2026-03-10 10:00";
        QTest::newRow("this very minute") << "2026-03-10 10:00"
                                          << "10:00"
                                          << "2026-03-10 10:00";
        QTest::newRow("after midnight") << "2026-03-10 23:30"
                                        << "00:15"
                                        << "2026-03-11 00:15";
        // 23:50 seen from 00:10 is 20 minutes back, so it falls on the previous day.
        QTest::newRow("before midnight, passed") << "2026-03-10 00:10"
                                                 << "23:50"
                                                 << "2026-03-09 23:50";
        QTest::newRow("just under 12 h ahead") << "2026-03-10 12:00"
                                               << "23:59"
                                               << "2026-03-10 23:59";
        // 00:30 seen from 13:00 is 11.5 h ahead but 12.5 h back, so the next day wins.
        QTest::newRow("over 12 h ago") << "2026-03-10 13:00"
                                       << "00:30"
                                       << "2026-03-11 00:30";
    }
    void untilTarget() {
        QFETCH(QString, now);
        QFETCH(QString, until);
        QFETCH(QString, target);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
        QDateTime from = QDateTime::fromString(now, format);
        // UTC keeps daylight-saving shifts out of the date arithmetic.
        from.setTimeZone(QTimeZone::utc());
        const QTime time = QTime::fromString(until, QStringLiteral("HH:mm"));
        // The minute of the day is hour*60+minute, as --until stores it.
        const QDateTime got = display::UntilTarget(time.hour() * 60 + time.minute(), from);
        QCOMPARE(got.toString(format), target);
    }

    // The largest 32-bit minutes and seconds must show at once and count down without wrapping
    // around. endAfterWaits = 2 stops the run after three values.
    void hugeStartTimesNeedNoWaitToBegin() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now(), 0ns, 2);
        std::atomic<std::int32_t> flashSeconds{0};
        runTyped(2147483647, 2147483647, flashSeconds, clock, clock.now(), sink);
        QCOMPARE(sink.shown(), QStringList({"2147483647:2147483647", "2147483647:2147483646",
                                            "2147483647:2147483645"}));
    }
};

// Runs without a GUI: the countdown rules touch no window and run on the virtual clock.
QTEST_GUILESS_MAIN(CountdownTest)
#include "test_countdown.moc"
