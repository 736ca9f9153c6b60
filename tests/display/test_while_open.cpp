// What the display holds while it is open, and only then: the keyboard watched
// and the screen kept awake, both let go however the display goes.
#include "display/display.h"
#include "services/awake.h"
#include "services/keystate.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include "../support/display_close.h"

#include <QTest>
#include <QWidget>

#include <memory>

using namespace fc;
using ui::Layer;

namespace {

using testsupport::CloseWay;
using WatchedKeys = testsupport::EscapeKey;

// Counts the holds it has given out and those still alive.
class CountingAwake final : public services::ScreenAwake {
public:
    // RAII counter: the constructor raises the shared live count and the destructor lowers it, so
    // live always equals the holds still in existence. Copying is deleted so one hold can never
    // lower the count twice.
    class Hold final : public services::AwakeHold {
    public:
        explicit Hold(int& live) : live_(live) { ++live_; }
        ~Hold() override { --live_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        int& live_;
    };

    // Counts every request in made, including refused ones, and returns null while refuse is set.
    // That is why the refusing test still expects made to be 1.
    std::unique_ptr<services::AwakeHold> hold() override {
        ++made;
        if (refuse) return nullptr;
        return std::make_unique<Hold>(live);
    }
    bool refuse = false;
    int made = 0;
    int live = 0;
};

}  // namespace

class WhileOpenTest : public QObject {
    Q_OBJECT
    WatchedKeys* keys_ = nullptr;
    CountingAwake* awake_ = nullptr;

    static bool displayOpen() { return Layer::instance().isOpen(state::kDisplayWindow); }

private slots:
    // Runs before each test function and each data row, so every row starts with fresh fakes,
    // zeroed counters and only the settings window loaded.
    void init() {
        shell::PrepareWindows();
        auto keys = std::make_unique<WatchedKeys>();
        keys_ = keys.get();
        services::setKeyState(std::move(keys));
        auto awake = std::make_unique<CountingAwake>();
        awake_ = awake.get();
        services::setScreenAwake(std::move(awake));
        QVERIFY(Layer::instance().load(state::kSettingsWindow, false));
    }
    // Closes every window before removing the fakes, so any holds and key watching that are still
    // taken end before the next test installs new ones.
    void cleanup() {
        Layer::instance().closeAll();
        services::setKeyState(nullptr);
        services::setScreenAwake(nullptr);
    }

    void heldFromOpenToClose_data() {
        QTest::addColumn<CloseWay>("way");
        QTest::newRow("ESC") << CloseWay::Escape;
        QTest::newRow("closed by the window manager") << CloseWay::WindowClosed;
        // What the application's destruction runs with windows still open.
        QTest::newRow("program end") << CloseWay::ProgramEnd;
    }
    // Each row closes the display a different way. In every case the close must leave made at 1
    // and live at 0: the hold is released, not re-taken, and key watching stops.
    void heldFromOpenToClose() {
        QFETCH(CloseWay, way);
        // The settings window alone holds nothing.
        QCOMPARE(awake_->made, 0);
        QVERIFY(!keys_->watching);

        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        QVERIFY(displayOpen());
        QCOMPARE(awake_->live, 1);
        QVERIFY(keys_->watching);

        testsupport::closeDisplay(way, *keys_);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        QCOMPARE(awake_->live, 0);
        QVERIFY(!keys_->watching);
        QCOMPARE(awake_->made, 1);
        // After the program-end row no reopen is tried; the other rows reopen to check that
        // exactly one new hold is taken.
        if (way == CloseWay::ProgramEnd) return;

        // The next display takes them again, once.
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        QCOMPARE(awake_->made, 2);
        QCOMPARE(awake_->live, 1);
        QVERIFY(keys_->watching);
    }

    // With refuse set, hold() hands back null. The display must still open and watch the keyboard,
    // and Escape must still close it and stop the watching.
    void aPlatformThatRefusesChangesNothing() {
        awake_->refuse = true;
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        QCOMPARE(awake_->made, 1);
        QVERIFY(displayOpen());
        QVERIFY(keys_->watching);
        // The scripted Escape is only read on the next key poll, so the tick is driven by hand
        // here instead of waiting for a timer.
        keys_->escape = true;
        display::OnKeyPollTick();
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        QVERIFY(!keys_->watching);
    }
};

QTEST_MAIN(WhileOpenTest)
#include "test_while_open.moc"
