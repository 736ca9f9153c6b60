// The X server's own screen saver, with a timeout of a few seconds (as after
// `xset s 2 0`): it must not come on while the display is open, and must come
// on again once the display has gone.
#include "display/display.h"
#include "services/awake.h"
#include "services/keystate.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include "../support/display_close.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <memory>

// After Qt: Xlib's macros clash with Qt's headers.
#include <X11/extensions/scrnsaver.h>
#include "../support/x11_test.h"

using namespace fc;
using ui::Layer;

namespace {

using fc::services::x11::DisplayPtr;

constexpr int kTimeoutSeconds = 2;

using testsupport::CloseWay;
using testsupport::EscapeKey;

}  // namespace

class AwakeX11Test : public QObject {
    Q_OBJECT
    DisplayPtr x_;  // a client of its own, as the desktop's other programs are
    int savedTimeout_ = 0;
    int savedInterval_ = 0;
    int savedBlanking_ = 0;
    int savedExposures_ = 0;
    EscapeKey* keys_ = nullptr;

    struct Saver {
        int state = ScreenSaverDisabled;
        unsigned long idleMs = 0;  // since the server's last input
    };
    Saver saver() {
        const std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(),
                                                                     &XFree);
        XScreenSaverQueryInfo(x_.get(), DefaultRootWindow(x_.get()), info.get());
        return {info->state, info->idle};
    }
    int saverState() { return saver().state; }
    // Off, with its timer started afresh.
    void resetSaver() {
        XForceScreenSaver(x_.get(), ScreenSaverReset);
        XSync(x_.get(), False);
    }

private slots:
    void initTestCase() {
        FC_SKIP_WITHOUT_X11();
        x_.reset(XOpenDisplay(nullptr));
        QVERIFY(x_);
        int event = 0;
        int error = 0;
        if (!XScreenSaverQueryExtension(x_.get(), &event, &error)) {
            QSKIP("The X server has no MIT-SCREEN-SAVER extension");
        }
        XGetScreenSaver(x_.get(), &savedTimeout_, &savedInterval_, &savedBlanking_,
                        &savedExposures_);
        XSetScreenSaver(x_.get(), kTimeoutSeconds, 0, DefaultBlanking, DefaultExposures);
        resetSaver();
        // With nothing open the saver does come on here: what the tests below
        // see is the display's doing.
        QTRY_COMPARE_WITH_TIMEOUT(saverState(), ScreenSaverOn, 20000);
        resetSaver();
    }
    void cleanupTestCase() {
        if (!x_) return;
        // The server is shared with other tests: leave it as found, saver off.
        XSetScreenSaver(x_.get(), savedTimeout_, savedInterval_, savedBlanking_, savedExposures_);
        resetSaver();
    }
    void init() {
        shell::PrepareWindows();
        auto keys = std::make_unique<EscapeKey>();
        keys_ = keys.get();
        services::setKeyState(std::move(keys));
        services::setScreenAwake(services::createPlatformScreenAwake());
        QVERIFY(Layer::instance().load(state::kSettingsWindow, false));
    }
    void cleanup() {
        Layer::instance().closeAll();
        services::setKeyState(nullptr);
        services::setScreenAwake(nullptr);
        resetSaver();
    }

    void saverStaysOffWhileTheDisplayIsOpen_data() {
        QTest::addColumn<CloseWay>("way");
        QTest::newRow("ESC") << CloseWay::Escape;
        QTest::newRow("closed by the window manager") << CloseWay::WindowClosed;
        QTest::newRow("program end") << CloseWay::ProgramEnd;
    }
    void saverStaysOffWhileTheDisplayIsOpen() {
        QFETCH(CloseWay, way);
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        resetSaver();  // the clock starts with the display up
        // Watched until the server itself counts twice the timeout without input.
        QElapsedTimer watched;
        watched.start();
        for (Saver s = saver(); s.idleMs < 2000u * kTimeoutSeconds; s = saver()) {
            QCOMPARE(s.state, ScreenSaverOff);
            QVERIFY2(watched.elapsed() < 30000, "the server's idle time does not advance");
            QTest::qWait(100);
        }
        QVERIFY(watched.elapsed() >= 2000 * kTimeoutSeconds - 100);
        QCOMPARE(saverState(), ScreenSaverOff);

        testsupport::closeDisplay(way, *keys_);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
        QTRY_COMPARE_WITH_TIMEOUT(saverState(), ScreenSaverOn, 20000);
    }
};

FC_X11_TEST_MAIN(AwakeX11Test)

#include "test_awake_x11.moc"
