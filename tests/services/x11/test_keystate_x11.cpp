#include "services/keystate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <QtGui/qguiapplication_platform.h>

#include <functional>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

#include <unistd.h>

// After Qt: Xlib's macros clash with Qt's headers.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "../../support/x11_test.h"

using fc::services::KeyState;
namespace vk = fc::services::vk;

namespace {

using fc::services::x11::DisplayPtr;

constexpr int kOurKeys[] = {vk::F2, vk::F3, vk::F4, vk::Escape};

KeySym keysymOf(int virtualKey) {
    switch (virtualKey) {
        case vk::F2:
            return XK_F2;
        case vk::F3:
            return XK_F3;
        case vk::F4:
            return XK_F4;
        default:
            return XK_Escape;
    }
}

// Queries like the display's poll until the key shows up, for a few seconds at
// most: the listener needs a moment to read the server's events. (QTRY_VERIFY
// would query once more after success, and a query uses up the press.)
bool reportedWithin(KeyState& state, int virtualKey, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (state.query(virtualKey) == 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// The same, until the key reads up with nothing left owed.
bool clearWithin(KeyState& state, int virtualKey, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (state.query(virtualKey) != 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// How often the process's threads other than this one went to sleep and woke
// again (their voluntary context switches): the cost of anything they listen to.
long long otherThreadsWakeups() {
    long long total = 0;
    const QString self = QString::number(::gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self) continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return total;
}

}  // namespace

// Drives the X11 backend with keys faked on the server through XTest, while the
// focus is in a plain X window of another client: the way the display sees a
// key pressed in another program.
class TestKeyStateX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        FC_SKIP_WITHOUT_X11();
        x_.reset(XOpenDisplay(nullptr));
        QVERIFY(x_);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(x_.get(), &event, &error, &major, &minor)) {
            QSKIP("The X server has no XTEST extension to fake key presses with");
        }
        focusWindow_ = createFocusedWindow();
    }

    void cleanupTestCase() {
        if (x_) {
            XDestroyWindow(x_.get(), focusWindow_);
            x_.reset();
        }
    }

    void init() {
        state_ = fc::services::createPlatformKeyState();
        QVERIFY(state_);
        QCOMPARE(state_->name(), "x11");
        state_->setWatching(true);  // as while the display is open
        // The keys go to our foreign window, never to a window of this program.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x_.get(), &focus, &revert);
        QCOMPARE(focus, focusWindow_);
    }

    void cleanup() {
        // Leave no key down on the server for the next test, whatever happened.
        for (const int virtualKey : kOurKeys) {
            fake(virtualKey, false);
        }
        state_.reset();
    }

    void heldKey_isReportedAtEveryQuery_data() { addKeyRows(); }
    void heldKey_isReportedAtEveryQuery() {
        QFETCH(int, virtualKey);
        fake(virtualKey, true);
        // Asked of the server: true as soon as it has seen the press.
        for (int poll = 0; poll < 3; ++poll) {
            QVERIFY2(state_->query(virtualKey) != 0, qPrintable(QString("poll %1").arg(poll)));
        }
        fake(virtualKey, false);
        // The press may still be owed to one query if it was noted after the
        // first; after that, up is up.
        QVERIFY(clearWithin(*state_, virtualKey));
        QCOMPARE(state_->query(virtualKey), 0u);
    }

    void tapBetweenQueries_isReportedOnceThenCleared_data() { addKeyRows(); }
    void tapBetweenQueries_isReportedOnceThenCleared() {
        QFETCH(int, virtualKey);
        QCOMPARE(state_->query(virtualKey), 0u);

        fake(virtualKey, true);
        fake(virtualKey, false);
        QVERIFY(!downOnServer(virtualKey));  // only a memory of the press can tell
        QVERIFY(reportedWithin(*state_, virtualKey));
        QCOMPARE(state_->query(virtualKey), 0u);
        // By now every event of the tap has been seen: none went to another key.
        for (const int other : kOurKeys) {
            if (other != virtualKey) {
                QCOMPARE(state_->query(other), 0u);
            }
        }
    }

    void severalTaps_areOnePress() {
        for (int i = 0; i < 3; ++i) {
            fake(vk::F3, true);
            fake(vk::F3, false);
        }
        // Raw events come in order: once the later ESC tap is seen, so are all F3 taps.
        fake(vk::Escape, true);
        fake(vk::Escape, false);
        QVERIFY(reportedWithin(*state_, vk::Escape));
        QVERIFY(state_->query(vk::F3) != 0);
        QCOMPARE(state_->query(vk::F3), 0u);
    }

    void otherKeys_areIgnored() {
        const KeySym others[] = {XK_F1, XK_F5, XK_F12, XK_a, XK_Return, XK_Shift_L};
        for (const KeySym sym : others) {
            fakeSym(sym, true);
            fakeSym(sym, false);
        }
        fake(vk::F3, true);  // marks the end, as above
        fake(vk::F3, false);
        QVERIFY(reportedWithin(*state_, vk::F3));
        QCOMPARE(state_->query(vk::F2), 0u);
        QCOMPARE(state_->query(vk::Escape), 0u);
        QCOMPARE(state_->query(vk::F4), 0u);
        QCOMPARE(state_->query(0x74), 0u);  // VK_F5: not one the backend answers for
    }

    // Alt+F4 closes a window elsewhere: neither its tap nor its hold is F4.
    void altF4_isNotF4_data() {
        QTest::addColumn<KeySym>("alt");
        QTest::newRow("left Alt") << KeySym{XK_Alt_L};
        QTest::newRow("right Alt") << KeySym{XK_Alt_R};
    }
    void altF4_isNotF4() {
        QFETCH(KeySym, alt);
        if (XKeysymToKeycode(x_.get(), alt) == 0) QSKIP("no such Alt key on this keyboard");
        fakeSym(alt, true);
        fake(vk::F4, true);
        // Raw events come in order: once F3 is seen, so are Alt and F4.
        fake(vk::F3, true);
        fake(vk::F3, false);
        QVERIFY(reportedWithin(*state_, vk::F3));
        QVERIFY(downOnServer(vk::F4));
        QCOMPARE(state_->query(vk::F4), 0u);  // held with Alt
        fake(vk::F4, false);
        fakeSym(alt, false);
        fake(vk::F3, true);
        fake(vk::F3, false);
        QVERIFY(reportedWithin(*state_, vk::F3));
        QCOMPARE(state_->query(vk::F4), 0u);  // its tap was not remembered
        // Alt up again: F4 alone is F4.
        fake(vk::F4, true);
        fake(vk::F4, false);
        QVERIFY(reportedWithin(*state_, vk::F4));
    }

    // A backend that has never watched maps the keys when first asked: a key held
    // down then is down now.
    void heldKey_isDownBeforeAnyWatch_data() { addKeyRows(); }
    void heldKey_isDownBeforeAnyWatch() {
        QFETCH(int, virtualKey);
        const std::unique_ptr<fc::services::KeyState> fresh =
            fc::services::createPlatformKeyState();
        QVERIFY(fresh);
        QCOMPARE(fresh->query(virtualKey), 0u);
        fake(virtualKey, true);
        QTRY_VERIFY_WITH_TIMEOUT((fresh->query(virtualKey) & 0x8000u) != 0, 2000);
        fake(virtualKey, false);
        QTRY_COMPARE_WITH_TIMEOUT(fresh->query(virtualKey), 0u, 2000);
    }

    // One poll asks for all three keys: one question to the server answers them,
    // and a later poll asks afresh.
    void onePollOneKeymap() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 != nullptr);
        xcb_connection_t* c = x11->connection();
        // Requests sent on Qt's connection in between, counted by their numbers.
        const auto requestsDuring = [c](const std::function<void()>& fn) {
            const unsigned before = xcb_get_input_focus(c).sequence;
            fn();
            const xcb_get_input_focus_cookie_t after = xcb_get_input_focus(c);
            xcb_discard_reply(c, after.sequence);
            xcb_discard_reply(c, before);
            return after.sequence - before - 1;
        };
        QTest::qWait(50);
        QCOMPARE(requestsDuring([this] {
                     for (const int key : kOurKeys) QCOMPARE(state_->query(key), 0u);
                 }),
                 1u);
        fake(vk::F3, true);
        QTest::qWait(50);
        std::uint32_t f3 = 0;
        QCOMPARE(requestsDuring([&] {
                     for (const int key : kOurKeys) {
                         if (key == vk::F3) f3 = state_->query(key);
                     }
                 }),
                 1u);
        QVERIFY((f3 & 0x8000u) != 0);
        fake(vk::F3, false);
        QTRY_COMPARE_WITH_TIMEOUT(state_->query(vk::F3) & 0x8000u, 0u, 2000);
    }

    // Outside the display the program hears nothing, not even our keys: a tap
    // then is never reported later, and nothing from one watch reaches the next.
    void pressesOutsideWatchingAreNeverReported() {
        fake(vk::F2, true);
        fake(vk::F2, false);
        QVERIFY(reportedWithin(*state_, vk::F2));
        fake(vk::F3, true);  // heard, not yet asked for when the watch ends
        fake(vk::F3, false);
        QVERIFY(waitUntilTapsAreHeard());
        state_->setWatching(false);
        fake(vk::F2, true);
        fake(vk::F2, false);
        QCOMPARE(state_->query(vk::F2), 0u);
        state_->setWatching(true);
        fake(vk::Escape, true);  // heard only once every earlier event has been read
        fake(vk::Escape, false);
        QVERIFY(reportedWithin(*state_, vk::Escape));
        QCOMPARE(state_->query(vk::F2), 0u);
        QCOMPARE(state_->query(vk::F3), 0u);
    }

    // The program sitting in its settings window while the user types into
    // another one: it must wake no more than when nobody types.
    void typingElsewhereWakesNothingWhileNotWatching() {
        state_->setWatching(false);
        // Letters, and our own keys among them.
        const KeySym typed[] = {XK_a, XK_b, XK_c, XK_d, XK_e, XK_F2, XK_f, XK_g, XK_F3, XK_Escape};
        QElapsedTimer elapsed;
        const long long before = otherThreadsWakeups();
        elapsed.start();
        for (int i = 0; i < 400; ++i) {
            const KeySym sym = typed[i % std::size(typed)];
            fakeSym(sym, true);
            fakeSym(sym, false);
        }
        const qint64 typingMs = elapsed.elapsed();
        const long long whileTyping = otherThreadsWakeups() - before;
        // The same time again with no input at all (this thread asleep, as it was
        // in the round trips above).
        const long long idleBefore = otherThreadsWakeups();
        std::this_thread::sleep_for(std::chrono::milliseconds(typingMs));
        const long long whileIdle = otherThreadsWakeups() - idleBefore;
        qInfo("400 keys typed elsewhere in %lld ms: %lld wake-ups; idle as long: %lld",
              static_cast<long long>(typingMs), whileTyping, whileIdle);
        // A few spare for the odd timer of Qt's own threads.
        QVERIFY2(whileTyping <= whileIdle + 10, "the typing woke the program");
        QCOMPARE(state_->query(vk::F2), 0u);
        QCOMPARE(state_->query(vk::F3), 0u);
        QCOMPARE(state_->query(vk::Escape), 0u);
    }

    // Last: what it leaves installed listens until exit.
    void processWideInstance_outlivesTheApplication() {
        // Left installed on purpose: it is destroyed after the QApplication at
        // exit, and must not need Qt's connection then (a crash there fails the
        // test run through the exit code).
        fc::services::setKeyState(fc::services::createPlatformKeyState());
        QCOMPARE(fc::services::keyState().name(), "x11");
        // Watching until exit too: the listener is stopped without Qt as well.
        static const fc::services::KeyWatch watchUntilExit;
        fake(vk::F2, true);
        fake(vk::F2, false);
        QVERIFY(reportedWithin(fc::services::keyState(), vk::F2));
    }

private:
    // Taps F2 as a marker and waits until the backend has reported it: every
    // event before it has been read then. Leaves F2 with nothing owed.
    bool waitUntilTapsAreHeard() {
        fake(vk::F2, true);
        fake(vk::F2, false);
        return reportedWithin(*state_, vk::F2);
    }

    static void addKeyRows() {
        QTest::addColumn<int>("virtualKey");
        QTest::newRow("F2") << vk::F2;
        QTest::newRow("F3") << vk::F3;
        QTest::newRow("F4") << vk::F4;
        QTest::newRow("Escape") << vk::Escape;
    }

    Window createFocusedWindow() {
        Display* d = x_.get();
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
        XSelectInput(d, w, StructureNotifyMask);
        XMapWindow(d, w);
        XEvent event{};
        do {
            XWindowEvent(d, w, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        return w;
    }

    // Fakes the key on the server and waits until the server has handled it.
    void fakeSym(KeySym sym, bool press) {
        const KeyCode code = XKeysymToKeycode(x_.get(), sym);
        QVERIFY2(code != 0, "keysym missing from the server's keyboard map");
        XTestFakeKeyEvent(x_.get(), code, press ? True : False, CurrentTime);
        XSync(x_.get(), False);
    }
    void fake(int virtualKey, bool press) { fakeSym(keysymOf(virtualKey), press); }

    bool downOnServer(int virtualKey) {
        char keys[32] = {};
        XQueryKeymap(x_.get(), keys);
        const KeyCode code = XKeysymToKeycode(x_.get(), keysymOf(virtualKey));
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    }

    DisplayPtr x_;
    Window focusWindow_ = 0;
    std::unique_ptr<KeyState> state_;
};

FC_X11_TEST_MAIN(TestKeyStateX11)

#include "test_keystate_x11.moc"
