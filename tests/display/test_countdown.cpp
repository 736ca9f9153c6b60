// The countdown run as a sequence of writes and waits on a virtual clock: which
// values come, when the flash starts, when the end comes, and that time spent
// between the waits never makes the run late.
#include "display/countdown.h"
#include "display/status.h"

#include <QTest>

#include <algorithm>
#include <vector>

using namespace fc;
using namespace std::chrono_literals;
using services::Clock;

namespace {

struct Event {
    enum Kind { Flash, Show, Finish } kind;
    QString text;
    // Virtual time from the run's start, taken when the event was recorded.
    Clock::Duration at;  // since the start
    bool spoken = false;
};

// Records every output with its virtual time. `busy` is how long each write takes,
// to show that it is not added to the run.
class RecordingSink final : public display::CountdownSink {
public:
    // endAfterWaits of -1 never ends the run, since waits only counts up from 0. busy is the
    // virtual time each showTime spends after it has recorded its value.
    RecordingSink(services::VirtualClock& clock, Clock::TimePoint start, Clock::Duration busy = 0ns,
                  int endAfterWaits = -1)
        : clock_(clock), start_(start), busy_(busy), endAfterWaits_(endAfterWaits) {}

    // The run must always use a 500 ms period. The Flash event records only when it was written.
    void setFlashPeriod(int ms) override {
        QCOMPARE(ms, 500);
        events.push_back({Event::Flash, {}, clock_.now() - start_});
    }
    // The value's time is taken before busy is added, so `at` is when the value was written. The
    // next deadline must then absorb the busy time.
    void showTime(const QString& text, bool spoken) override {
        events.push_back({Event::Show, text, clock_.now() - start_, spoken});
        clock_.advance(busy_);
    }
    // Once endAfterWaits waits have passed, the next wait returns false without being counted.
    // With 3, waits 1 to 3 pass and the fourth ends the run. Otherwise it sleeps on the virtual
    // clock with a stop condition that never holds.
    bool waitUntil(Clock::TimePoint deadline) override {
        if (waits == endAfterWaits_) return false;
        ++waits;
        return clock_.sleepUntil(deadline, [] { return false; });
    }
    void finish() override { events.push_back({Event::Finish, {}, clock_.now() - start_}); }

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
    // True only if the run's last output was finish().
    bool finished() const { return !events.empty() && events.back().kind == Event::Finish; }

    std::vector<Event> events;
    int waits = 0;

private:
    services::VirtualClock& clock_;
    Clock::TimePoint start_;
    Clock::Duration busy_;
    int endAfterWaits_;
};

}  // namespace

class CountdownTest : public QObject {
    Q_OBJECT
private slots:
    // values counts every value shown, 00:00 included: 5:00 gives 300 + 1 = 301, and 2:75 gives
    // 120 + 75 + 1 = 196. flashFrom is the first value below the flash seconds, for example 00:09
    // for a flash of 10. Empty means no flash is written.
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
        QTest::newRow("0:00 flash 5") << 0 << 0 << 5 << 1 << QStringList{"00:00"} << "00:00"
                                      << "00:00";
        QTest::newRow("0:00 flash 0") << 0 << 0 << 0 << 1 << QStringList{"00:00"} << "00:00"
                                      << "";
        QTest::newRow("1:05 flash 10")
            << 1 << 5 << 10 << 66 << QStringList{"01:05", "01:04"} << "00:00"
            << "00:09";
        QTest::newRow("3:00 flash 90")
            << 3 << 0 << 90 << 181 << QStringList{"03:00", "02:59"} << "00:00"
            << "00:59";
        QTest::newRow("12:00") << 12 << 0 << 0 << 721 << QStringList{"12:00", "11:59"} << "00:00"
                               << "";
        QTest::newRow("100:00") << 100 << 0 << 0 << 6001 << QStringList{"100:00", "99:59"}
                                << "00:00"
                                << "";
        QTest::newRow("2:75") << 2 << 75 << 0 << 196 << QStringList{"02:75", "02:74"} << "00:00"
                              << "";
        // A negative minute or a negative total shows nothing, and last is empty so the final
        // value is not checked.
        QTest::newRow("-1:30") << -1 << 30 << 5 << 0 << QStringList{} << ""
                               << "";
        QTest::newRow("3:-5") << 3 << -5 << 0 << 180 << QStringList{"02:59", "02:58"} << "00:00"
                              << "";
        QTest::newRow("0:-1") << 0 << -1 << 5 << 0 << QStringList{} << ""
                              << "";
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
        display::RunCountdownSequence(minutes, seconds, flashSeconds, start, sink);

        const QStringList shown = sink.shown();
        QCOMPARE(shown.size(), values);
        QCOMPARE(shown.mid(0, first.size()), first);
        if (!last.isEmpty()) QCOMPARE(shown.back(), last);
        QCOMPARE(sink.flashStartsWith(), flashFrom);
        QVERIFY(sink.finished());
        // One wait follows each value, the last included, so finish comes after values waits. For
        // 5:00 that is 301 s after the start, with under 1 ms allowed for drift.
        QCOMPARE(sink.waits, values);
        // "时间到" comes one full wait after the last value: N seconds after the start.
        const Clock::Duration end = sink.events.back().at;
        QVERIFY(end >= std::chrono::seconds(values));
        QVERIFY(end < std::chrono::seconds(values) + 1ms);

        // The time left the remote control reports agrees with the schedule: at
        // each value, the time until 00:00 shows; nothing after the end.
        QCOMPARE(display::RunValueCount(minutes, seconds), values);
        // Value k is shown at k s and has (values - 1 - k) s left. For 0:03 (4 values), 00:01 is k
        // = 2 and gives 1000 ms, then 600 ms at 400 ms later. For 00:00 the 400 ms case is clamped
        // at 0.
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
        const QStringList lastMinute = {"00:50", "00:40", "00:30", "00:20", "00:10",
                                        "00:09", "00:08", "00:07", "00:06", "00:05",
                                        "00:04", "00:03", "00:02", "00:01", "00:00"};
        // 2:05 tells its first value, the full minutes 02:00 and 01:00, then the last minute's
        // list.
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
    void toldValues() {
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        QFETCH(QStringList, told);
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now());
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(minutes, seconds, flashSeconds, clock.now(), sink);
        QCOMPARE(sink.spoken(), told);
    }

    // With a threshold of 3 on 0:05, a flash write comes just before each value below 3, that is
    // 00:02, 00:01 and 00:00, and never before 00:03.
    void flashIsWrittenBeforeEveryFinalValue() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now());
        std::atomic<std::int32_t> flashSeconds{3};
        display::RunCountdownSequence(0, 5, flashSeconds, clock.now(), sink);
        QStringList order;
        for (const auto& e : sink.events)
            order << (e.kind == Event::Flash ? "F" : e.kind == Event::Show ? e.text : "end");
        QCOMPARE(order, QStringList({"00:05", "00:04", "00:03", "F", "00:02", "F", "00:01", "F",
                                     "00:00", "end"}));
    }

    // The 75 extra seconds run down under minute 2 first: 02:75 at index 0, 02:00 at index 75,
    // then 01:59. The later minutes count from 59.
    void secondsAboveFiftyNineOnlyInTheFirstMinute() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now());
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(2, 75, flashSeconds, clock.now(), sink);
        const QStringList shown = sink.shown();
        QCOMPARE(shown.indexOf("02:00"), 75);
        QCOMPARE(shown.at(76), QStringLiteral("01:59"));
        QVERIFY(!shown.contains("01:75") && !shown.contains("00:60"));
    }

    // The threshold is 0 for 00:04 and 00:03, and is raised to 10 while 00:03 is being written.
    // The next value, 00:02, already gets a flash, so the value is read again for each value and
    // not once at the start.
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
            // This sink has no end count: every wait sleeps until its deadline.
            bool waitUntil(Clock::TimePoint d) override {
                return clock->sleepUntil(d, [] { return false; });
            }
            void finish() override {}
        } sink;
        sink.flash = &flashSeconds;
        sink.clock = &clock;
        display::RunCountdownSequence(0, 4, flashSeconds, clock.now(), sink);
        QCOMPARE(sink.log,
                 QStringList({"00:04", "00:03", "F", "00:02", "F", "00:01", "F", "00:00"}));
    }

    // Each write advances the clock 40 ms. All 61 values of 1:00 must still stand at whole
    // seconds, and the end must come before 61 s plus 1 ms. Waits measured from the previous write
    // would drift by 40 ms per value.
    void timeSpentWritingDoesNotMakeTheRunLate() {
        services::VirtualClock clock;
        const Clock::TimePoint start = clock.now();
        RecordingSink sink(clock, start, 40ms);  // each write takes 40 ms
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(1, 0, flashSeconds, start, sink);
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

    // The run ends on its fourth wait, after 00:07. Neither finish nor any further value may
    // follow.
    void anEndedRunStopsWithoutItsEndSteps() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now(), 0ns, 3);
        std::atomic<std::int32_t> flashSeconds{100};
        display::RunCountdownSequence(0, 10, flashSeconds, clock.now(), sink);
        QCOMPARE(sink.shown(), QStringList({"00:10", "00:09", "00:08", "00:07"}));
        QVERIFY(!sink.finished());
    }

    // A run this long never gets to its end here: the sink ends it on the third wait, after three
    // values. The first value is written at once, and the seconds count down from the int maximum
    // as given.
    void hugeStartTimesNeedNoWaitToBegin() {
        services::VirtualClock clock;
        RecordingSink sink(clock, clock.now(), 0ns, 2);
        std::atomic<std::int32_t> flashSeconds{0};
        display::RunCountdownSequence(2147483647, 2147483647, flashSeconds, clock.now(), sink);
        QCOMPARE(sink.shown(), QStringList({"2147483647:2147483647", "2147483647:2147483646",
                                            "2147483647:2147483645"}));
    }
};

// The countdown needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(CountdownTest)
#include "test_countdown.moc"
