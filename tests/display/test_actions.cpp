// The display's actions as the command line and the remote control call them:
// opening from the event loop, and each action doing nothing where its key could
// not have been pressed.
#include "display/actions.h"
#include "display/display.h"
#include "display/display_design.h"
#include "services/core/threads.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace fc;
using ui::Layer;
using ui::Prop;

namespace {

bool displayOpen() { return Layer::instance().isOpen(state::kDisplayWindow); }
QString caption() { return Layer::instance().readText(display::kPanel, Prop::Caption); }

// A check that fails inside the display's modal loop returns early: the display is
// closed all the same, so the test fails instead of hanging in that loop.
auto closedOnExit() {
    return qScopeGuard([] {
        if (displayOpen()) display::CloseDisplay();
    });
}

}  // namespace

class ActionsTest : public QObject {
    Q_OBJECT
    // Closes the display from inside its own modal loop, once it is up, and waits
    // for OpenDisplay()'s load to return.
    void closeWhenOpen() {
        QTRY_VERIFY(displayOpen());
        QVERIFY(display::CloseDisplay());
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
    }

private slots:
    void initTestCase() { shell::PrepareWindows(); }
    void init() {
        Layer::instance().load(state::kSettingsWindow, false);
        static_cast<QLineEdit*>(Layer::instance().widget(settings::kStartMinutes))
            ->setText(QStringLiteral("5"));
    }
    void cleanup() {
        Layer& layer = Layer::instance();
        if (layer.isOpen(state::kDisplayWindow)) display::CloseDisplay();
        QTRY_VERIFY(!layer.exists(state::kDisplayWindow));
        QCOMPARE(services::liveThreadCount(), 0);
    }

    void withTheDisplayClosedTheKeysDoNothing() {
        QVERIFY(!display::StartCountdown());
        QVERIFY(!display::ResetCountdown());
        QVERIFY(!display::PauseOrResume());
        QVERIFY(!display::CloseDisplay());
        QCOMPARE(state::isRunning.load(), 0);
        QCOMPARE(services::liveThreadCount(), 0);
    }

    // The load runs from the event loop, not inside the caller, and a second call
    // while the first is on its way, or while the display is open, adds nothing.
    void openingIsQueuedAndHappensOnce() {
        int opened = 0;
        display::OpenDisplay([&opened] { ++opened; });
        display::OpenDisplay([&opened] { ++opened; });
        QVERIFY(!Layer::instance().exists(state::kDisplayWindow));
        bool checkedInside = false;
        QTimer::singleShot(0, [&] {
            // Inside the display's modal loop.
            const auto closer = closedOnExit();
            QTRY_VERIFY(displayOpen());
            QCOMPARE(caption(), QStringLiteral("05:00"));
            display::OpenDisplay([&opened] { ++opened; });
            // The first call's hook runs once the display is up: on a loaded machine
            // that may take more than a moment.
            QTRY_COMPARE(opened, 1);
            QTest::qWait(50);
            QCOMPARE(opened, 1);
            checkedInside = true;
            closeWhenOpen();
        });
        QTRY_VERIFY(checkedInside);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        QCOMPARE(opened, 1);
    }

    // The remote control starts, pauses, resets and closes a display that is open.
    void startResetClose() {
        bool done = false;
        display::OpenDisplay([&] {
            const auto closer = closedOnExit();
            QVERIFY(display::StartCountdown());
            QCOMPARE(state::isRunning.load(), 1);
            const auto worker = state::countdownThread;
            QVERIFY(!display::StartCountdown());  // during a run, as F2
            QCOMPARE(state::countdownThread, worker);
            QTRY_COMPARE(caption(), QStringLiteral("04:59"));
            QVERIFY(display::ResetCountdown());
            QCOMPARE(state::isRunning.load(), 0);
            QCOMPARE(caption(), QStringLiteral("05:00"));
            QVERIFY(display::StartCountdown());  // again after a reset
            QVERIFY(display::PauseOrResume());   // paused
            QVERIFY(display::RunPaused());
            QCOMPARE(services::liveThreadCount(), 0);
            QVERIFY(display::StartCountdown());  // resumed, as F2 does
            QVERIFY(!display::RunPaused());
            QVERIFY(display::PauseOrResume());
            QVERIFY(display::PauseOrResume());  // resumed again
            QCOMPARE(services::liveThreadCount(), 1);
            QVERIFY(display::CloseDisplay());
            QCOMPARE(state::isRunning.load(), 0);
            QVERIFY(!display::CloseDisplay());  // on its way out already
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
    }

    // Without the settings window (the program is ending) nothing opens.
    void noDisplayWithoutTheSettingsWindow() {
        display::OpenDisplay();
        Layer::instance().destroy(state::kSettingsWindow);
        QTest::qWait(50);
        QVERIFY(!Layer::instance().exists(state::kDisplayWindow));
    }
};

QTEST_MAIN(ActionsTest)
#include "test_actions.moc"
