// F2, F3 and ESC on the real display with a scripted key state and a clock the
// test moves by hand, so a run can be caught at any second.
#include "display/display.h"
#include "display/display_design.h"
#include "services/core/clock.h"
#include "services/core/threads.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/label.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTime>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace fc;
using namespace std::chrono_literals;
using services::Clock;
using ui::Layer;
using ui::Prop;
using ui::Ref;

namespace {

// Keys the test holds down: each query reports "down now" (0x8000) and nothing
// else, so a key counts only while it is in `held`.
class ScriptedKeys final : public services::KeyState {
public:
    std::uint32_t query(int vk) override { return held.count(vk) != 0 ? 0x8000u : 0u; }
    std::set<int> held;
};

// Sleepers wait until the test moves the clock past their deadline.
class ManualClock final : public Clock {
public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool sleepUntil(TimePoint deadline, const std::function<bool()>& stopped) override {
        std::unique_lock lock(mutex_);
        ++sleepers_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return stopped() || now_ > deadline; });
        --sleepers_;
        return !stopped();
    }
    void wake() override {
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    }
    void advance(Duration d) {
        std::lock_guard lock(mutex_);
        now_ += d;
        cv_.notify_all();
    }
    // Waits (without taking events) until a worker sleeps in the clock.
    bool waitForSleeper() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return sleepers_ > 0; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    TimePoint now_{};
    int sleepers_ = 0;
};

using display::kFlashTimer;
using display::kPanel;

QString caption() { return Layer::instance().readText(kPanel, Prop::Caption); }

}  // namespace

class KeyPollTest : public QObject {
    Q_OBJECT
    ScriptedKeys* keys_ = nullptr;
    std::shared_ptr<ManualClock> clock_;

    void press(std::initializer_list<int> vks) {
        keys_->held = vks;
        display::OnKeyPollTick();
        keys_->held.clear();
    }
    void setStart(const QString& minutes, const QString& seconds, const QString& flash = {}) {
        auto edit = [](const Ref& ref) {
            return static_cast<QLineEdit*>(Layer::instance().widget(ref));
        };
        edit(settings::kStartMinutes)->setText(minutes);
        edit(settings::kStartSeconds)->setText(seconds);
        edit(settings::kFlashSeconds)->setText(flash);
    }
    void openDisplay() { QVERIFY(Layer::instance().load(state::kDisplayWindow, false)); }
    void reopenWith(const QString& minutes, const QString& seconds, const QString& flash) {
        setStart(minutes, seconds, flash);
        Layer::instance().destroy(state::kDisplayWindow);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
    }
    // Gives queued writes of a worker that should be silent the chance to land.
    void settle() { QTest::qWait(10); }

private slots:
    void initTestCase() {
        shell::PrepareWindows();
        auto keys = std::make_unique<ScriptedKeys>();
        keys_ = keys.get();
        services::setKeyState(std::move(keys));
    }
    void init() {
        clock_ = std::make_shared<ManualClock>();
        services::setClock(clock_);
        services::failThreadStartsForTesting(false);
        state::isRunning = 0;
        state::countdownThread = 0;
        Layer::instance().load(state::kSettingsWindow, false);
        setStart("5", "");
        openDisplay();
    }
    void cleanup() {
        state::StageOptions = {};
        Layer& layer = Layer::instance();
        if (layer.isOpen(state::kDisplayWindow)) layer.destroy(state::kDisplayWindow);
        QTRY_VERIFY(!layer.exists(state::kDisplayWindow));
        QCOMPARE(services::liveThreadCount(), 0);
        services::setClock(nullptr);
    }

    void f2StartsOneRun() {
        QCOMPARE(caption(), QStringLiteral("05:00"));
        press({services::vk::F2});
        QCOMPARE(state::isRunning.load(), 1);
        const auto worker = state::countdownThread;
        QVERIFY(worker != 0);
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(1001ms);
        QTRY_COMPARE(caption(), QStringLiteral("04:59"));
        press({services::vk::F2});  // during a run: nothing
        QCOMPARE(state::countdownThread, worker);
        QCOMPARE(services::liveThreadCount(), 1);
    }

    void f3ResetsAndNothingOfTheRunComesAfter() {
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(2001ms);
        QTRY_COMPARE(caption(), QStringLiteral("04:58"));
        press({services::vk::F3});
        QCOMPARE(state::isRunning.load(), 0);
        QCOMPARE(caption(), QStringLiteral("05:00"));
        QCOMPARE(services::liveThreadCount(), 0);
        clock_->advance(10s);
        settle();
        QCOMPARE(caption(), QStringLiteral("05:00"));
    }

    void f3BeforeAnyF2ShowsTheStartTime() {
        Layer::instance().writeText(kPanel, Prop::Caption, "x");
        press({services::vk::F3});
        QCOMPARE(caption(), QStringLiteral("05:00"));
        QCOMPARE(state::isRunning.load(), 0);
        QCOMPARE(state::countdownThread, 0u);
    }

    void f2AndF3InOneTickLeaveTheStartTime() {
        press({services::vk::F2, services::vk::F3});
        QCOMPARE(state::isRunning.load(), 0);
        QVERIFY(state::countdownThread != 0);
        QCOMPARE(services::liveThreadCount(), 0);
        settle();
        QCOMPARE(caption(), QStringLiteral("05:00"));
    }

    void escEndsTheRunAndClosesTheDisplay() {
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        press({services::vk::Escape});
        QCOMPARE(services::liveThreadCount(), 0);
        // Cleared, so the next display answers F2 at once.
        QCOMPARE(state::isRunning.load(), 0);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
        press({services::vk::F2});
        QCOMPARE(state::isRunning.load(), 1);
        QCOMPARE(services::liveThreadCount(), 1);
    }

    void escAndF2InOneTick() {
        press({services::vk::F2, services::vk::Escape});
        QCOMPARE(services::liveThreadCount(), 0);
        QCOMPARE(state::isRunning.load(), 0);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
    }

    void closingTheDisplayAnyOtherWayEndsTheRun() {
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        Layer::instance()
            .widget({state::kDisplayWindow, {}})
            ->close();  // Alt+F4, the window manager
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        QCOMPARE(services::liveThreadCount(), 0);
        QCOMPARE(state::isRunning.load(), 0);
        clock_->advance(5s);  // a worker still writing would hit a closed window: fatal
        settle();
    }

    void aRunEndsWithTimeUpAndF2StartsAgain() {
        setStart("", "2", "5");
        Layer::instance().destroy(state::kDisplayWindow);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
        press({services::vk::F2});
        QTRY_COMPARE(Layer::instance().readNumber(kFlashTimer, Prop::Period), 500);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(clock_->waitForSleeper());
            clock_->advance(1001ms);
        }
        QTRY_COMPARE(caption(), QStringLiteral("时间到"));
        QCOMPARE(state::isRunning.load(), 0);
        QCOMPARE(Layer::instance().readNumber(kFlashTimer, Prop::Period), 0);
        press({services::vk::F2});
        QCOMPARE(state::isRunning.load(), 1);
        QTRY_COMPARE(caption(), QStringLiteral("00:02"));
    }

    void runsThatEndByThemselvesAreLetGoOf() {
        // F2 again after "时间到", run after run: the worker of each finished run
        // is let go of, not kept for the life of the process.
        setStart("", "", "");
        Layer::instance().destroy(state::kDisplayWindow);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
        const std::size_t before = services::workerEntryCount();
        for (int run = 0; run < 20; ++run) {
            press({services::vk::F2});
            QVERIFY(clock_->waitForSleeper());
            clock_->advance(1001ms);
            QTRY_COMPARE(state::isRunning.load(), 0);
        }
        QCOMPARE(caption(), QStringLiteral("时间到"));
        QVERIFY2(services::workerEntryCount() <= before + 1,
                 qPrintable(QString::number(services::workerEntryCount())));
    }

    void theEndOfARunNeverOverwritesTheNextRun() {
        setStart("", "", "");
        Layer::instance().destroy(state::kDisplayWindow);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(1001ms);
        // Let the worker finish and queue its end without the UI thread taking it.
        QElapsedTimer waited;
        waited.start();
        while (services::liveThreadCount() != 0 && waited.elapsed() < 5000)
            std::this_thread::yield();
        QCOMPARE(services::liveThreadCount(), 0);
        // Until the end has landed as a whole the run still counts as running.
        QCOMPARE(state::isRunning.load(), 1);
        settle();
        QCOMPARE(caption(), QStringLiteral("时间到"));
        press({services::vk::F2});
        QTRY_COMPARE(caption(), QStringLiteral("00:00"));
        QTest::qWait(20);
        QCOMPARE(caption(), QStringLiteral("00:00"));
    }

    void pressesFromBeforeTheDisplayOpenedDoNotAct() {
        // A key state that remembers presses until they are asked for, as the real
        // ones do.
        class Remembering final : public services::KeyState {
        public:
            std::uint32_t query(int vk) override { return pressed.erase(vk) != 0 ? 1u : 0u; }
            std::set<int> pressed;
        };
        auto keys = std::make_unique<Remembering>();
        Remembering* remembering = keys.get();
        services::setKeyState(std::move(keys));
        Layer::instance().destroy(state::kDisplayWindow);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        remembering->pressed = {services::vk::F2, services::vk::Escape};  // e.g. a file renamed
        openDisplay();
        display::OnKeyPollTick();
        QCOMPARE(state::isRunning.load(), 0);
        QVERIFY(Layer::instance().isOpen(state::kDisplayWindow));
        remembering->pressed = {services::vk::F2};  // pressed while the display is open
        display::OnKeyPollTick();
        QCOMPARE(state::isRunning.load(), 1);
        auto scripted = std::make_unique<ScriptedKeys>();
        keys_ = scripted.get();
        services::setKeyState(std::move(scripted));
    }

    void aFailedStartLeavesF2Usable() {
        services::failThreadStartsForTesting(true);
        press({services::vk::F2});
        QCOMPARE(state::countdownThread, 0u);
        QCOMPARE(state::isRunning.load(), 0);
        services::failThreadStartsForTesting(false);
        press({services::vk::F2});
        QCOMPARE(state::isRunning.load(), 1);
    }

    void holdingF2StartsTheNextRunAfterTheEnd() {
        setStart("", "1");
        Layer::instance().destroy(state::kDisplayWindow);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
        press({services::vk::F2});
        const auto first = state::countdownThread;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(clock_->waitForSleeper());
            clock_->advance(1001ms);
            press({services::vk::F2});
            QCOMPARE(state::countdownThread, first);
        }
        QTRY_COMPARE(caption(), QStringLiteral("时间到"));
        press({services::vk::F2});
        QVERIFY(state::countdownThread != first);
    }

    // F4 at moments of a 0:12 run that flashes its last 5 seconds: the time stays,
    // a flash stops in the text colour, and F4 or F2 resumes with the running time
    // kept to the millisecond. After "时间到" F4 does nothing.
    void f4PausesAndResumes_data() {
        QTest::addColumn<int>("atMs");  // since F2
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("flashing");
        QTest::addColumn<int>("resumeKey");  // 0: nothing to pause
        QTest::newRow("before the flash") << 3500 << "00:09" << false << services::vk::F4;
        QTest::newRow("during the flash") << 9500 << "00:03" << true << services::vk::F2;
        QTest::newRow("at 00:00") << 12500 << "00:00" << true << services::vk::F4;
        QTest::newRow("after 时间到") << 13500 << "时间到" << false << 0;
    }
    void f4PausesAndResumes() {
        QFETCH(int, atMs);
        QFETCH(QString, shown);
        QFETCH(bool, flashing);
        QFETCH(int, resumeKey);
        reopenWith("", "12", "5");
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(std::chrono::milliseconds(atMs));
        QTRY_COMPARE(caption(), shown);
        QTRY_COMPARE(Layer::instance().readNumber(kFlashTimer, Prop::Period), flashing ? 500 : 0);
        const auto worker = state::countdownThread;

        press({services::vk::F4});
        if (resumeKey == 0) {
            QVERIFY(!display::RunPaused());
            QCOMPARE(state::countdownThread, worker);
            QCOMPARE(state::isRunning.load(), 0);
            return;
        }
        QVERIFY(display::RunPaused());
        QCOMPARE(services::liveThreadCount(), 0);
        QCOMPARE(Layer::instance().readNumber(kFlashTimer, Prop::Period), 0);
        QCOMPARE(Layer::instance().readNumber(kPanel, Prop::TextColor),
                 std::int64_t{state::CountdownSettings.textColor});
        clock_->advance(100s);  // paused: nothing moves
        settle();
        QCOMPARE(caption(), shown);
        QCOMPARE(state::isRunning.load(), 1);  // F2 must not start another run

        press({resumeKey});
        QVERIFY(!display::RunPaused());
        QCOMPARE(services::liveThreadCount(), 1);
        QVERIFY(clock_->waitForSleeper());
        // 13 s of running time in all: 2 ms short of it the last value still stands.
        const auto left = std::chrono::milliseconds(13000 - atMs);
        clock_->advance(left - 2ms);
        QTRY_COMPARE(caption(), QStringLiteral("00:00"));
        QVERIFY(clock_->waitForSleeper());
        settle();
        QCOMPARE(caption(), QStringLiteral("00:00"));
        clock_->advance(3ms);
        QTRY_COMPARE(caption(), QStringLiteral("时间到"));
        QCOMPARE(state::isRunning.load(), 0);
    }

    void pausedF3ResetsAndEscCloses() {
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(2500ms);
        QTRY_COMPARE(caption(), QStringLiteral("04:58"));
        press({services::vk::F4});
        QVERIFY(display::RunPaused());
        press({services::vk::F3});
        QVERIFY(!display::RunPaused());
        QCOMPARE(caption(), QStringLiteral("05:00"));
        press({services::vk::F4});  // nothing to pause at rest
        QVERIFY(!display::RunPaused());
        QCOMPARE(services::liveThreadCount(), 0);
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        press({services::vk::F4});
        QVERIFY(display::RunPaused());
        press({services::vk::Escape});
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
        QVERIFY(!display::RunPaused());
        press({services::vk::F2});  // a fresh run, not a resume
        QTRY_COMPARE(caption(), QStringLiteral("05:00"));
    }

    // --warning: the digits take the colour from that time on, at rest as in a run;
    // the flash alternates that colour with yellow; a pause ends it in that colour.
    void warningColours() {
        constexpr ui::Color kOrange = 0x0080FF;
        state::StageOptions.warnings = {{10, kOrange}};
        reopenWith("", "12", "5");
        auto colour = [] { return Layer::instance().readNumber(kPanel, Prop::TextColor); };
        const std::int64_t text = state::CountdownSettings.textColor;
        QCOMPARE(colour(), text);
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(2500ms);
        QTRY_COMPARE(caption(), QStringLiteral("00:10"));
        QTRY_COMPARE(colour(), std::int64_t{kOrange});
        clock_->advance(6s);  // 00:04: flashing
        QTRY_COMPARE(caption(), QStringLiteral("00:04"));
        QTRY_COMPARE(Layer::instance().readNumber(kFlashTimer, Prop::Period), 500);
        display::OnFlashTick();
        QCOMPARE(colour(), std::int64_t{0x00FFFF});
        display::OnFlashTick();
        QCOMPARE(colour(), std::int64_t{kOrange});
        display::OnFlashTick();
        press({services::vk::F4});
        QCOMPARE(colour(), std::int64_t{kOrange});
        press({services::vk::F3});
        QCOMPARE(colour(), text);  // 00:12 is before the warning
        state::StageOptions.warnings = {{20, kOrange}};
        reopenWith("", "12", "5");
        QCOMPARE(colour(), std::int64_t{kOrange});  // the start is inside it
    }

    // --overtime: "时间到" with the time over, on one line the panel's width holds;
    // F4 does nothing then, F3 gives the panel its own size back.
    void overtime() {
        state::StageOptions.overtime = true;
        reopenWith("", "1", "");
        const std::int64_t size = Layer::instance().readNumber(kPanel, Prop::FontSize);
        press({services::vk::F2});
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(2500ms);
        QTRY_COMPARE(caption(), QStringLiteral("时间到 +00:00"));
        QCOMPARE(state::isRunning.load(), 0);
        QVERIFY(Layer::instance().readNumber(kPanel, Prop::FontSize) < size);
        auto* panel = static_cast<ui::Label*>(Layer::instance().widget(kPanel));
        QVERIFY(QFontMetrics(panel->font()).horizontalAdvance(caption()) <= panel->width());
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(1s);
        QTRY_COMPARE(caption(), QStringLiteral("时间到 +00:01"));
        press({services::vk::F4});
        QVERIFY(!display::RunPaused());
        QCOMPARE(services::liveThreadCount(), 1);
        QVERIFY(clock_->waitForSleeper());
        clock_->advance(60s);
        QTRY_COMPARE(caption(), QStringLiteral("时间到 +01:01"));
        press({services::vk::F2});  // a new run, at the panel's own size
        QTRY_COMPARE(caption(), QStringLiteral("00:01"));
        QCOMPARE(Layer::instance().readNumber(kPanel, Prop::FontSize), size);
        QCOMPARE(services::liveThreadCount(), 1);
        press({services::vk::F3});
        QCOMPARE(caption(), QStringLiteral("00:01"));
        QCOMPARE(Layer::instance().readNumber(kPanel, Prop::FontSize), size);
        QCOMPARE(services::liveThreadCount(), 0);
    }

    // --until: the display opens on what remains of the time of day (on the real
    // wall clock here); one passed minutes ago is "时间到", with --overtime how long ago.
    void untilShowsWhatRemains() {
        const QTime now = QTime::currentTime();
        const int minute = now.hour() * 60 + now.minute();
        state::StageOptions.untilMinuteOfDay = (minute + 2) % 1440;
        reopenWith("5", "", "");
        static const QRegularExpression mmss(QStringLiteral("^(\\d\\d):(\\d\\d)$"));
        const QRegularExpressionMatch m = mmss.match(caption());
        QVERIFY2(m.hasMatch(), qPrintable(caption()));
        const int left = m.captured(1).toInt() * 60 + m.captured(2).toInt();
        QVERIFY2(left > 60 && left <= 120, qPrintable(caption()));

        state::StageOptions.untilMinuteOfDay = (minute + 1440 - 5) % 1440;
        reopenWith("5", "", "");
        QCOMPARE(caption(), QStringLiteral("时间到"));
        press({services::vk::F2});  // over at once
        QTRY_COMPARE(state::isRunning.load(), 0);
        QCOMPARE(caption(), QStringLiteral("时间到"));

        state::StageOptions.overtime = true;
        reopenWith("5", "", "");
        QVERIFY2(caption().startsWith(QStringLiteral("时间到 +05:")) ||
                     caption().startsWith(QStringLiteral("时间到 +04:")),
                 qPrintable(caption()));
    }

    // Random presses, releases and reopenings against running workers: no write of
    // an ended run may land, and nothing may hang or crash. Each run takes a new
    // seed and prints it; FC_STRESS_SEED=<seed> replays one.
    void stress() {
        bool seeded = false;
        quint32 seed = qEnvironmentVariable("FC_STRESS_SEED").toUInt(&seeded);
        if (!seeded) seed = QRandomGenerator::system()->generate();
        qInfo("stress seed %u (replay with FC_STRESS_SEED=%u)", seed, seed);
        QRandomGenerator random(seed);
        auto* rng = &random;
        setStart("", "3", "2");
        Layer::instance().destroy(state::kDisplayWindow);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        openDisplay();
        const int iterations = qEnvironmentVariableIntValue("FC_STRESS_ITERATIONS") > 0
                                   ? qEnvironmentVariableIntValue("FC_STRESS_ITERATIONS")
                                   : 3000;
        for (int i = 0; i < iterations; ++i) {
            const int action = static_cast<int>(rng->bounded(11));
            if (!Layer::instance().isOpen(state::kDisplayWindow)) {
                QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
                openDisplay();
            }
            if (action < 4) {
                press({services::vk::F2});
            } else if (action < 6) {
                press({services::vk::F3});
                // Reset: whatever the run queued, the start time is what stays.
                QCOMPARE(caption(), QStringLiteral("00:03"));
                QCoreApplication::processEvents();
                QCOMPARE(caption(), QStringLiteral("00:03"));
            } else if (action < 7) {
                press({services::vk::Escape});
                QCOMPARE(services::liveThreadCount(), 0);
            } else if (action < 8) {
                press({services::vk::F4});
                // Paused: no worker left to write.
                if (display::RunPaused()) QCOMPARE(services::liveThreadCount(), 0);
            } else {
                clock_->advance(std::chrono::milliseconds(rng->bounded(1500)));
            }
            if (rng->bounded(3) == 0) QCoreApplication::processEvents();
        }
    }
};

QTEST_MAIN(KeyPollTest)
#include "test_keypoll.moc"
