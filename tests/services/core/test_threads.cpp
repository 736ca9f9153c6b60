// The worker thread service on the real steady clock: the wait sleeps until just
// past its deadline, an end wakes it at once, and ending is safe in every state.
#include "services/core/clock.h"
#include "services/core/threads.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace fc;
using namespace std::chrono_literals;

namespace {

// Spins (without sleeping the test thread) until `done` or a timeout.
bool waitFor(const std::atomic<bool>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < ms) std::this_thread::sleep_for(1ms);
    return done;
}

// The steady clock, counting the sleeps asked of it.
class CountingClock final : public services::Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool sleepUntil(TimePoint deadline, const std::function<bool()>& stopped) override {
        ++sleeps;
        std::this_thread::sleep_until(deadline + 1ms);
        return !stopped();
    }
    void wake() override {}
    std::atomic<int> sleeps{0};
};

}  // namespace

class ThreadsTest : public QObject {
    Q_OBJECT
private slots:
    void nonPositiveWaitsReturnAtOnce_data() {
        QTest::addColumn<int>("ms");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("int min") << INT_MIN;
    }
    void nonPositiveWaitsReturnAtOnce() {
        QFETCH(int, ms);
        // At once means without sleeping at all, however busy the machine is.
        auto sleeps = std::make_shared<CountingClock>();
        services::setClock(sleeps);
        std::atomic<bool> done{false};
        std::atomic<bool> result{false};
        const auto h = services::startThread([&] {
            result = services::waitMs(ms);
            done = true;
        });
        QVERIFY(h != 0);
        const bool finished = waitFor(done);
        services::endThread(h);
        services::setClock(nullptr);
        QVERIFY(finished);
        QCOMPARE(sleeps->sleeps.load(), 0);
        QVERIFY(result);  // not ended: the worker goes on
    }

    void aWaitNeverReturnsEarly() {
        std::atomic<bool> done{false};
        std::atomic<qint64> took{-1};
        const auto h = services::startThread([&] {
            const auto start = std::chrono::steady_clock::now();
            services::waitMs(40);
            took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
            done = true;
        });
        QVERIFY(waitFor(done));
        QVERIFY2(took > 40'000'000, qPrintable(QString::number(took)));
        services::endThread(h);
    }

    void anEndWakesAWaitingWorkerAtOnce() {
        std::atomic<bool> waiting{false};
        std::atomic<bool> ranOn{false};
        std::atomic<bool> waitResult{true};
        const auto h = services::startThread([&] {
            waiting = true;
            waitResult = services::waitMs(600'000);
            if (!services::stopRequested()) ranOn = true;
        });
        QVERIFY(waitFor(waiting));
        std::this_thread::sleep_for(20ms);  // let it fall asleep
        QElapsedTimer t;
        t.start();
        services::endThread(h);
        // Woken, not slept out: far below the 600 s wait, however busy the machine.
        QVERIFY2(t.elapsed() < 60'000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(waitResult.load(), false);
        QCOMPARE(ranOn.load(), false);
        QCOMPARE(services::liveThreadCount(), 0);
    }

    void endingIsSafeInEveryState() {
        services::endThread(0);       // no thread
        services::endThread(987654);  // never started
        std::atomic<bool> done{false};
        const auto h = services::startThread([&] { done = true; });
        QVERIFY(waitFor(done));
        services::endThread(h);  // finished
        services::endThread(h);  // and again
        QCOMPARE(services::liveThreadCount(), 0);
    }

    void endingTellsHowTheWorkerEnded() {
        std::atomic<bool> done{false};
        const auto finished = services::startThread([&] { done = true; });
        QVERIFY(waitFor(done));
        while (services::liveThreadCount() != 0) std::this_thread::sleep_for(1ms);
        QCOMPARE(services::endThread(finished), services::Ended::Finished);
        // Ended before: the caller has nothing more to settle.
        QCOMPARE(services::endThread(finished), services::Ended::NotRunning);
        const auto ended = services::startThread([] { services::waitMs(600'000); });
        QCOMPARE(services::endThread(ended), services::Ended::Stopped);
        QCOMPARE(services::endThread(0), services::Ended::NotRunning);
        QCOMPARE(services::endThread(987654), services::Ended::NotRunning);
    }

    void endedWorkersLeaveNothingBehind_data() {
        QTest::addColumn<bool>("returnsFirst");
        QTest::newRow("ended while waiting") << false;     // F3 or ESC during a run
        QTest::newRow("ended after it returned") << true;  // F3 after "时间到"
    }
    void endedWorkersLeaveNothingBehind() {
        // A start and an end per run, as the display makes them for as long as the
        // program lives: the registry must not grow with the runs.
        QFETCH(bool, returnsFirst);
        const std::size_t before = services::workerEntryCount();
        std::size_t most = before;
        for (int i = 0; i < 10'000; ++i) {
            std::atomic<bool> done{false};
            const auto h = services::startThread([&] {
                if (!returnsFirst) services::waitMs(600'000);
                done = true;
            });
            QVERIFY(h != 0);
            if (returnsFirst) {
                // Yields rather than sleeps: ten thousand timer sleeps would take long.
                QElapsedTimer t;
                t.start();
                while (!done && t.elapsed() < 5000) std::this_thread::yield();
                QVERIFY(done);
            }
            most = std::max(most, services::workerEntryCount());
            services::endThread(h);
        }
        const std::size_t after = services::workerEntryCount();
        qInfo("registry entries: %zu before, at most %zu during, %zu after 10000 starts and ends",
              before, most, after);
        QCOMPARE(after, before);
        QCOMPARE(most, before + 1);
    }

    void aFailedStartGivesNoHandle() {
        services::failThreadStartsForTesting(true);
        bool ran = false;
        QCOMPARE(services::startThread([&] { ran = true; }), 0u);
        services::failThreadStartsForTesting(false);
        QVERIFY(!ran);
    }

    void theCurrentWorkerKnowsItsHandle() {
        std::atomic<services::ThreadHandle> inside{0};
        std::atomic<bool> done{false};
        const auto h = services::startThread([&] {
            inside = services::currentThread();
            done = true;
        });
        QVERIFY(waitFor(done));
        QCOMPARE(inside.load(), h);
        QCOMPARE(services::currentThread(), 0u);
        services::endThread(h);
    }
};

QTEST_GUILESS_MAIN(ThreadsTest)
#include "test_threads.moc"
