// Pause and resume on the real clock: a run paused and resumed 50 times must end
// its running time after F2, however long it stood still in between. Prints the
// error; FC_PAUSE_RUN_SECONDS sets the run's length (10 s unless given: 60 gives
// the full-length figure).
#include "display/actions.h"
#include "display/display.h"
#include "display/display_design.h"
#include "services/core/threads.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>

#include <chrono>
#include <set>

using namespace fc;
using ui::Layer;
using ui::Prop;
using Steady = std::chrono::steady_clock;

namespace {

class ScriptedKeys final : public services::KeyState {
public:
    std::uint32_t query(int vk) override { return held.count(vk) != 0 ? 0x8000u : 0u; }
    std::set<int> held;
};

QString caption() { return Layer::instance().readText(display::kPanel, Prop::Caption); }

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

class PauseClockTest : public QObject {
    Q_OBJECT
    ScriptedKeys* keys_ = nullptr;

    void press(int vk) {
        keys_->held = {vk};
        display::OnKeyPollTick();
        keys_->held.clear();
    }

private slots:
    void initTestCase() {
        shell::PrepareWindows();
        auto keys = std::make_unique<ScriptedKeys>();
        keys_ = keys.get();
        services::setKeyState(std::move(keys));
    }

    void fiftyPausesKeepTheRunningTime() {
        const int seconds = qEnvironmentVariableIntValue("FC_PAUSE_RUN_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("FC_PAUSE_RUN_SECONDS")
                                : 10;
        constexpr int kCycles = 50;
        Layer& layer = Layer::instance();
        QVERIFY(layer.load(state::kSettingsWindow, false));
        auto edit = [](const ui::Ref& ref) { return static_cast<QLineEdit*>(layer_widget(ref)); };
        edit(settings::kStartMinutes)->setText(QString::number((seconds - 1) / 60));
        edit(settings::kStartSeconds)->setText(QString::number((seconds - 1) % 60));
        QVERIFY(layer.load(state::kDisplayWindow, false));

        QRandomGenerator random(25);
        // The running time between pauses, spread over the run with some jitter.
        const int slice = seconds * 1000 / (kCycles + 1);
        const Steady::time_point f2 = Steady::now();
        press(services::vk::F2);
        Steady::duration paused{};
        double worstPauseMs = 0;
        for (int i = 0; i < kCycles; ++i) {
            QTest::qWait(slice / 2 + static_cast<int>(random.bounded(slice / 2)));
            const Steady::time_point before = Steady::now();
            press(services::vk::F4);
            const Steady::time_point pausedAt = Steady::now();
            QVERIFY(display::RunPaused());
            worstPauseMs = std::max(worstPauseMs, ms(pausedAt - before));
            QTest::qWait(20 + static_cast<int>(random.bounded(60)));
            const QString held = caption();
            QCOMPARE(caption(), held);
            const Steady::time_point resumeAt = Steady::now();
            press(i % 2 == 0 ? services::vk::F4 : services::vk::F2);
            QVERIFY(!display::RunPaused());
            // The pause takes its moment as it begins, before its worker has gone.
            paused += resumeAt - before;
        }
        // Waits for the end in small steps, so its moment is caught to about a ms.
        const QDeadlineTimer limit(std::chrono::seconds(seconds + 30));
        while (caption() != QStringLiteral("时间到") && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        const Steady::time_point end = Steady::now();
        QCOMPARE(caption(), QStringLiteral("时间到"));
        const double errorMs = ms(end - f2 - paused) - seconds * 1000.0;
        qInfo(
            "%d s run, %d pauses, %.0f ms paused in all: 时间到 %+.1f ms off its running "
            "time (a pause itself took at most %.2f ms)",
            seconds, kCycles, ms(paused), errorMs, worstPauseMs);
        // A few ms on an idle machine; the margin is for a loaded one.
        QVERIFY2(errorMs > -5 && errorMs < 60, qPrintable(QString::number(errorMs)));
        display::CloseDisplay();
        QTRY_VERIFY(!layer.exists(state::kDisplayWindow));
        QCOMPARE(services::liveThreadCount(), 0);
    }

private:
    static QWidget* layer_widget(const ui::Ref& ref) { return Layer::instance().widget(ref); }
};

QTEST_MAIN(PauseClockTest)
#include "test_pause_clock.moc"
