// The real key path end to end: the program (program_keys_harness: the real
// start-up with the platform's own key state) runs on the X server, and its keys
// are faked on the server with XTest while a window of this process, another X
// client, holds the focus: the presenter working in another program. What the
// program shows comes from its reports; every wait is on a report, with time to
// spare on a loaded machine.
#include <QDeadlineTimer>
#include <QHash>
#include <QPoint>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

// After Qt: Xlib's macros clash with Qt's headers.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "services/x11/x11display.h"

namespace {

using fc::services::x11::DisplayPtr;

constexpr int kWaitMs = 20000;
const QString kStartTime = QStringLiteral("00:05");
const QString kFirstSecond = QStringLiteral("00:04");
const QStringList kEntries = {QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("1"),
                              QStringLiteral("活动标题")};

// One run of the program, and the last value of each thing it reported.
class Program {
public:
    Program() {
        process_.setProgram(QStringLiteral(FC_KEYS_HARNESS));
        process_.setArguments(kEntries);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    QString value(const char* name) const { return state_.value(QString::fromLatin1(name)); }
    bool running() const { return process_.state() != QProcess::NotRunning; }

    // Reads reports until `done` holds; false when the time is up or the program ended.
    bool waitFor(const std::function<bool()>& done, int ms = kWaitMs) {
        const QDeadlineTimer deadline(ms);
        for (;;) {
            read();
            if (done()) return true;
            if (deadline.hasExpired() || !running()) return false;
            process_.waitForReadyRead(20);
        }
    }
    bool waitFor(const char* name, const QString& value, int ms = kWaitMs) {
        return waitFor([this, name, value] { return this->value(name) == value; }, ms);
    }
    // Reads reports for a while: for what must not happen.
    void watch(int ms) {
        waitFor([] { return false; }, ms);
    }

    // How it ended: its exit code, or -1 when it did not end in time or crashed.
    int waitForExit() {
        if (!process_.waitForFinished(kWaitMs) || process_.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        read();
        return process_.exitCode();
    }

    // Every report so far, and how the program ended if it did, for failure messages.
    QByteArray log() const {
        QByteArray log = log_.toUtf8();
        if (!running()) {
            log += process_.exitStatus() == QProcess::NormalExit
                       ? "(the program ended with exit code " +
                             QByteArray::number(process_.exitCode()) + ")\n"
                       : QByteArray("(the program crashed)\n");
        }
        return log;
    }

private:
    void read() {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            log_ += line + QLatin1Char('\n');
            if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0) {
                state_.insert(line.left(eq), line.mid(eq + 1));
            }
        }
    }

    QProcess process_;
    QHash<QString, QString> state_;
    QString log_;
};

}  // namespace

#define WAIT_FOR(program, name, value)                                                    \
    QVERIFY2((program).waitFor(name, value), QByteArray("waited in vain for " name "=") + \
                                                 QString(value).toUtf8() +                \
                                                 "; the program reported:\n" + (program).log())

class TestProgramKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        x_.reset(XOpenDisplay(nullptr));
        if (!x_) {
            QSKIP("No X display (DISPLAY unset or unreachable): this test needs an X server");
        }
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(x_.get(), &event, &error, &major, &minor)) {
            QSKIP("The X server has no XTEST extension to fake input with");
        }
        // Another program's window: small, in a corner, clear of the settings window.
        Display* d = x_.get();
        elsewhere_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
        XSelectInput(d, elsewhere_, StructureNotifyMask);
        XMapWindow(d, elsewhere_);
        XEvent mapped{};
        do {
            XWindowEvent(d, elsewhere_, StructureNotifyMask, &mapped);
        } while (mapped.type != MapNotify);
    }

    void cleanupTestCase() {
        if (x_) {
            XDestroyWindow(x_.get(), elsewhere_);
            x_.reset();
        }
    }

    void cleanup() {
        // No key left down on the server for the next case, whatever happened.
        if (x_) {
            for (const KeySym sym : {XK_F2, XK_F3, XK_F4, XK_Alt_L, XK_Escape}) fake(sym, false);
        }
    }

    // F2 starts the run, F3 shows the start time again, ESC closes the display,
    // all while the focus is in another program.
    void keysAct_whileAnotherProgramHasTheFocus_data() {
        QTest::addColumn<int>("f2Ms");
        // A held key is seen down by a poll; a short tap mostly falls between two
        // polls (200 ms apart), and then only the memory of the press can tell.
        QTest::newRow("F2 held until the run shows") << -1;
        QTest::newRow("F2 tapped for 50 ms") << 50;
        QTest::newRow("F2 pressed and released at once") << 0;
    }
    void keysAct_whileAnotherProgramHasTheFocus() {
        QFETCH(int, f2Ms);
        Program program;
        openDisplay(program);
        if (QTest::currentTestFailed()) return;
        const QString entries = program.value("entries");

        focusElsewhere();
        if (f2Ms < 0) {
            fake(XK_F2, true);
            WAIT_FOR(program, "time", kFirstSecond);
            fake(XK_F2, false);
        } else {
            tap(XK_F2, f2Ms);
            WAIT_FOR(program, "time", kFirstSecond);
        }

        tap(XK_F3);
        WAIT_FOR(program, "time", kStartTime);
        // The run has ended, not only been overwritten once: its next second would
        // show within this.
        program.watch(1500);
        QCOMPARE(program.value("time"), kStartTime);
        QCOMPARE(program.value("display"), QStringLiteral("1"));

        QCOMPARE(currentFocus(), elsewhere_);  // no key went to a window of the program
        tap(XK_Escape);
        WAIT_FOR(program, "display", "0");
        QCOMPARE(program.value("entries"), entries);
        quitWithEsc(program);
    }

    // F4 pauses and resumes from another program; Alt+F4, which closes that
    // program's window, neither pauses nor resumes.
    void f4Pauses_whileAnotherProgramHasTheFocus() {
        Program program;
        openDisplay(program);
        if (QTest::currentTestFailed()) return;
        focusElsewhere();
        tap(XK_F2);
        WAIT_FOR(program, "time", kFirstSecond);
        tap(XK_F4);
        program.watch(400);  // the next poll pauses
        const QString held = program.value("time");
        QVERIFY2(held == kFirstSecond || held == QStringLiteral("00:03"), qPrintable(held));
        program.watch(1500);
        QCOMPARE(program.value("time"), held);

        fake(XK_Alt_L, true);
        tap(XK_F4);
        fake(XK_Alt_L, false);
        program.watch(1500);
        QCOMPARE(program.value("time"), held);  // still paused

        tap(XK_F4);
        QVERIFY2(program.waitFor([&] { return program.value("time") != held; }),
                 program.log().constData());
        fake(XK_Alt_L, true);
        tap(XK_F4);
        fake(XK_Alt_L, false);
        WAIT_FOR(program, "time", QStringLiteral("时间到"));  // never paused again
        QCOMPARE(currentFocus(), elsewhere_);
        tap(XK_Escape);
        WAIT_FOR(program, "display", "0");
        quitWithEsc(program);
    }

    // A press made in another program before the display opened is old news:
    // it must not start the run, or close the display, at the first poll.
    void pressBeforeTheDisplayOpened_isIgnored_data() {
        QTest::addColumn<KeySym>("key");
        QTest::newRow("F2") << KeySym(XK_F2);
        QTest::newRow("ESC") << KeySym(XK_Escape);
    }
    void pressBeforeTheDisplayOpened_isIgnored() {
        QFETCH(KeySym, key);
        Program program;
        WAIT_FOR(program, "display", "0");
        focusElsewhere();
        tap(key);
        program.watch(300);  // the press is past when 确定 is clicked
        openDisplay(program);
        if (QTest::currentTestFailed()) return;
        // Ten polls: a press still remembered acts at the first, and a run started
        // there shows its next second within this.
        program.watch(2000);
        QCOMPARE(program.value("display"), QStringLiteral("1"));
        QCOMPARE(program.value("time"), kStartTime);

        // The poll is alive and hears keys pressed now.
        focusElsewhere();
        tap(XK_F2);
        WAIT_FOR(program, "time", kFirstSecond);
        tap(XK_Escape);
        WAIT_FOR(program, "display", "0");
        quitWithEsc(program);
    }

    // ESC held to close the display goes on repeating into the settings window,
    // which must not take a repeat for a fresh ESC and end the program.
    void heldEsc_closesTheDisplayOnly() {
        Program program;
        openDisplay(program);
        if (QTest::currentTestFailed()) return;
        // The presenter's ESC goes to the display, the window in front.
        fake(XK_Escape, true);
        WAIT_FOR(program, "display", "0");
        // What a window manager does once the display has gone.
        focusProgramWindow(program, "settings");
        if (QTest::currentTestFailed()) return;
        QVERIFY2(program.waitFor([&] { return program.value("esc-repeats").toInt() >= 3; }),
                 QByteArray("waited in vain for 3 ESC repeats in the settings window; the program "
                            "reported:\n") +
                     program.log());
        fake(XK_Escape, false);

        program.watch(300);
        QVERIFY2(program.running(), program.log());
        QCOMPARE(program.value("display"), QStringLiteral("0"));
        // A fresh ESC still ends it: the repeats above reached a window that listens.
        quitWithEsc(program);
    }

private:
    // Waits for the settings window, clicks 确定 with the pointer and waits for
    // the display to show the start time.
    void openDisplay(Program& program) {
        WAIT_FOR(program, "backend", "x11");
        QVERIFY2(program.waitFor([&] {
            return program.value("entries").startsWith(kEntries.join(QLatin1Char('|')));
        }),
                 program.log());
        WAIT_FOR(program, "display", "0");
        const QStringList xy = program.value("button").split(QLatin1Char(','));
        QCOMPARE(xy.size(), 2);
        Display* d = x_.get();
        XTestFakeMotionEvent(d, -1, xy[0].toInt(), xy[1].toInt(), CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        WAIT_FOR(program, "display", "1");
        WAIT_FOR(program, "time", kStartTime);
        // In front and active, as the presenter sees it before pressing a key.
        WAIT_FOR(program, "active", "display");
    }

    // Gives the focus back to the settings window and ends the program there with ESC.
    void quitWithEsc(Program& program) {
        focusProgramWindow(program, "settings");
        if (QTest::currentTestFailed()) return;
        tap(XK_Escape);
        QCOMPARE(program.waitForExit(), 0);
    }

    void focusProgramWindow(Program& program, const char* which) {
        const Window window = program.value(which).toULong();
        QVERIFY(window != 0);
        XSetInputFocus(x_.get(), window, RevertToPointerRoot, CurrentTime);
        XSync(x_.get(), False);
        WAIT_FOR(program, "active", which);
    }

    void focusElsewhere() {
        XSetInputFocus(x_.get(), elsewhere_, RevertToPointerRoot, CurrentTime);
        XSync(x_.get(), False);
        QCOMPARE(currentFocus(), elsewhere_);
    }

    Window currentFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x_.get(), &focus, &revert);
        return focus;
    }

    // Fakes the key on the server and waits until the server has handled it.
    void fake(KeySym sym, bool press) {
        const KeyCode code = XKeysymToKeycode(x_.get(), sym);
        QVERIFY2(code != 0, "keysym missing from the server's keyboard map");
        XTestFakeKeyEvent(x_.get(), code, press ? True : False, CurrentTime);
        XSync(x_.get(), False);
    }
    void tap(KeySym sym, int holdMs = 0) {
        fake(sym, true);
        if (holdMs > 0) QThread::msleep(static_cast<unsigned long>(holdMs));
        fake(sym, false);
    }

    DisplayPtr x_;
    Window elsewhere_ = 0;
};

QTEST_GUILESS_MAIN(TestProgramKeys)
#include "test_program_keys.moc"
