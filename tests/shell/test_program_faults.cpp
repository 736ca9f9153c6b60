// How the real program ends when its display server goes away under it, and when
// a signal asks it to end. Each case runs the program on a server of the test's
// own (an Xvfb, or weston inside one), never on the suite's shared one, and
// drives it as a person would, with xdotool.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr int kStartMs = 20000;  // start-up of a server or the program, on a loaded machine
constexpr int kEndMs = 1000;     // what the program may take to end

// What the program is doing when its end comes.
enum class Scene { SettingsAlone, Counting, ScrollingTitle, PaletteOpen, ColourDialogOpen };

// A tool run to its end; its standard output, or nothing when it failed.
std::optional<QString> runTool(const QProcessEnvironment& env, const QString& program,
                               const QStringList& args, int ms = 10000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Polls `done` every 50 ms until it holds or `ms` have passed.
template <typename F>
bool waitUntil(F done, int ms) {
    const QDeadlineTimer deadline(ms);
    for (;;) {
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        QTest::qWait(50);
    }
}

// A process the test started, killed if still running when it goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool running() const { return process.state() == QProcess::Running; }
    void signal(int sig) const { ::kill(static_cast<pid_t>(process.processId()), sig); }

    QProcess process;
};

}  // namespace

Q_DECLARE_METATYPE(Scene)

class ProgramFaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QProcessEnvironment env_;  // the private X server's, for the program and the tools
    std::unique_ptr<Child> xserver_;
    std::unique_ptr<Child> weston_;
    std::unique_ptr<Child> program_;
    QString westonWindow_;  // weston's output window on the X server

    // An Xvfb of our own; -displayfd picks a free display.
    void startX() {
        xserver_ = std::make_unique<Child>();
        const QString fdFile = dir_.filePath(QStringLiteral("display"));
        QFile::remove(fdFile);
        xserver_->process.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>\"$0\""),
             fdFile});
        QString number;
        QVERIFY2(waitUntil(
                     [&] {
                         QFile f(fdFile);
                         if (f.open(QIODevice::ReadOnly)) number = QString::fromLatin1(f.readAll());
                         return number.endsWith(QLatin1Char('\n'));
                     },
                     kStartMs),
                 "Xvfb did not start");
        env_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number.trimmed());
    }

    // weston on the private X server; the program then goes to it.
    void startWeston() {
        weston_ = std::make_unique<Child>();
        const QString log = dir_.filePath(QStringLiteral("weston.log"));
        weston_->process.setProcessEnvironment(env_);
        weston_->process.setStandardOutputFile(log);
        weston_->process.setStandardErrorFile(log);
        weston_->process.start(
            QStringLiteral("weston"),
            {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--width=1024"),
             QStringLiteral("--height=768"), QStringLiteral("--socket=fc-faults"),
             QStringLiteral("--idle-time=0")});
        const QRegularExpression windowId(QStringLiteral("window id (\\d+)"));
        QVERIFY2(waitUntil(
                     [&] {
                         QFile f(log);
                         if (!f.open(QIODevice::ReadOnly)) return false;
                         const auto m = windowId.match(QString::fromLocal8Bit(f.readAll()));
                         if (m.hasMatch()) westonWindow_ = m.captured(1);
                         return m.hasMatch() &&
                                QFile::exists(dir_.filePath(QStringLiteral("fc-faults")));
                     },
                     kStartMs),
                 "weston did not start");
        env_.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("fc-faults"));
    }

    // `leaksChecked`: false where Qt ends the process with exit() from inside its
    // event loop. What the libraries under it hold then (fontconfig's caches) is
    // left to the system, which a leak checker in a sanitizer build reports.
    void startProgram(const QString& platform, bool leaksChecked = true) {
        program_ = std::make_unique<Child>();
        QProcessEnvironment env = env_;
        if (!leaksChecked && env.contains(QStringLiteral("ASAN_OPTIONS"))) {
            env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                           QStringLiteral(":detect_leaks=0"));
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        program_->process.setProcessEnvironment(env);
        program_->process.setProcessChannelMode(QProcess::SeparateChannels);
        // SIGINT as a terminal's foreground program has it, whatever this test inherited.
        program_->process.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
        program_->process.start(QStringLiteral(FC_PROGRAM), QStringList());
        QVERIFY2(program_->process.waitForStarted(kStartMs), "the program did not start");
    }

    std::optional<QString> tool(const QString& program, const QStringList& args) {
        return runTool(env_, program, args);
    }
    QStringList programWindowIds() {
        const QString out =
            tool(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(program_->process.processId())})
                .value_or(QString());
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int programWindows() { return static_cast<int>(programWindowIds().size()); }
    // The widest of the program's visible windows.
    int widestWindow() {
        int widest = 0;
        for (const QString& id : programWindowIds()) {
            const QString out =
                tool(QStringLiteral("xdotool"),
                     {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                    .value_or(QString());
            const auto m = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(out);
            if (m.hasMatch()) widest = std::max(widest, m.captured(1).toInt());
        }
        return widest;
    }
    QString saverState() {
        return tool(QStringLiteral("xssstate"), {QStringLiteral("-s")})
            .value_or(QString())
            .trimmed();
    }

    // Keys to the focused window; on weston, through its output window.
    void keys(const QStringList& args) {
        QStringList all{QStringLiteral("key")};
        if (!westonWindow_.isEmpty()) all << QStringLiteral("--window") << westonWindow_;
        QVERIFY(tool(QStringLiteral("xdotool"), all + args));
    }
    void type(const QString& text) {
        QStringList all{QStringLiteral("type")};
        if (!westonWindow_.isEmpty()) all << QStringLiteral("--window") << westonWindow_;
        QVERIFY(tool(QStringLiteral("xdotool"), all << text));
    }

    // The program on the private X server, brought to `scene`. The settings window
    // opens with the focus on 确定.
    void bringTo(Scene scene) {
        const bool onWayland = !westonWindow_.isEmpty();
        if (onWayland) {
            // No X window to wait for: the client's start-up, with time to spare.
            QTest::qWait(3000);
            QVERIFY2(program_->running(), qPrintable(program_->process.readAllStandardError()));
        } else {
            QVERIFY2(waitUntil([&] { return programWindows() == 1; }, kStartMs),
                     "the settings window did not appear");
        }
        if (scene == Scene::SettingsAlone) return;
        if (scene == Scene::PaletteOpen || scene == Scene::ColourDialogOpen) {
            // From 确定 to the background colour (black, the palette's first), its
            // palette, and from there up to 其它颜色..., the full colour dialog.
            keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                  QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
            QVERIFY2(waitUntil([&] { return programWindows() == 2; }, kStartMs),
                     "the palette did not open");
            if (scene == Scene::ColourDialogOpen) {
                keys({QStringLiteral("Up"), QStringLiteral("Return")});
                // Wider than the settings window and the palette.
                QVERIFY2(waitUntil([&] { return widestWindow() > 450; }, kStartMs),
                         "the colour dialog did not open");
            }
            return;
        }
        if (scene == Scene::ScrollingTitle) {
            // Back from 确定 to the title mode, the size and the title.
            keys({QStringLiteral("shift+Tab"), QStringLiteral("Down"), QStringLiteral("shift+Tab"),
                  QStringLiteral("shift+Tab")});
            type(QStringLiteral("Scrolling title"));
            keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
        }
        // Five minutes, so the run still counts when the end comes.
        keys({QStringLiteral("Tab")});
        type(QStringLiteral("5"));
        keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
        if (onWayland) {
            QTest::qWait(1500);
        } else {
            QVERIFY2(waitUntil([&] { return programWindows() == 2; }, kStartMs),
                     "the display did not open");
        }
        keys({QStringLiteral("F2")});
        QTest::qWait(1200);  // at least one second counted
        QVERIFY(program_->running());
    }

    struct End {
        bool normalExit;
        int code;
        qint64 ms;
        QStringList errorLines;
    };
    End awaitEnd() {
        QElapsedTimer t;
        t.start();
        program_->process.waitForFinished(10000);
        const qint64 ms = t.elapsed();
        const QString err = QString::fromLocal8Bit(program_->process.readAllStandardError());
        return {program_->process.exitStatus() == QProcess::NormalExit,
                program_->process.exitCode(), ms, err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        for (const char* needed : {"Xvfb", "xdotool", "xssstate", "xset", "weston"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(needed)).isEmpty(),
                     needed);
        }
    }

    void init() {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Qt wants a private runtime folder; without one it says so on stderr.
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        westonWindow_.clear();
        startX();
    }

    void cleanup() {
        program_.reset();
        weston_.reset();
        xserver_.reset();
    }

    void xServerGoes_data() {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<int>("signal");
        QTest::newRow("settings window alone, SIGTERM") << Scene::SettingsAlone << SIGTERM;
        QTest::newRow("a run counting, SIGKILL") << Scene::Counting << SIGKILL;
        QTest::newRow("a scrolling title, SIGTERM") << Scene::ScrollingTitle << SIGTERM;
    }
    void xServerGoes() {
        QFETCH(Scene, scene);
        QFETCH(int, signal);
        startProgram(QStringLiteral("xcb"), false);
        bringTo(scene);
        xserver_->signal(signal);
        const End end = awaitEnd();
        QVERIFY2(end.normalExit, "ended by a signal");
        QCOMPARE(end.code, 1);
        QVERIFY2(end.ms < kEndMs, qPrintable(QStringLiteral("%1 ms").arg(end.ms)));
        QVERIFY2(end.errorLines.size() == 1, qPrintable(end.errorLines.join(QLatin1Char('\n'))));
        QVERIFY2(end.errorLines.first().contains(QStringLiteral("X11")),
                 qPrintable(end.errorLines.first()));
    }

    void compositorGoes_data() {
        QTest::addColumn<Scene>("scene");
        QTest::newRow("settings window alone") << Scene::SettingsAlone;
        QTest::newRow("a run counting") << Scene::Counting;
    }
    void compositorGoes() {
        QFETCH(Scene, scene);
        startWeston();
        startProgram(QStringLiteral("wayland"), false);
        bringTo(scene);
        weston_->signal(SIGKILL);
        const End end = awaitEnd();
        QVERIFY2(end.normalExit, "ended by a signal");
        QCOMPARE(end.code, 1);
        QVERIFY2(end.ms < kEndMs, qPrintable(QStringLiteral("%1 ms").arg(end.ms)));
        // Qt's Wayland platform may say it from two of its threads at once.
        QStringList lines = end.errorLines;
        lines.removeDuplicates();
        QVERIFY2(lines.size() == 1, qPrintable(end.errorLines.join(QLatin1Char('\n'))));
        QVERIFY2(end.errorLines.first().contains(QStringLiteral("Wayland")),
                 qPrintable(end.errorLines.first()));
    }

    void signalEndsAsEscEscWould_data() {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM, a run counting") << Scene::Counting << SIGTERM;
        QTest::newRow("SIGHUP, a run counting") << Scene::Counting << SIGHUP;
        QTest::newRow("SIGINT, a scrolling title") << Scene::ScrollingTitle << SIGINT;
        QTest::newRow("SIGTERM, settings window alone") << Scene::SettingsAlone << SIGTERM;
        // Dismissed first: the settings window is still inside their call.
        QTest::newRow("SIGTERM, the colour palette open") << Scene::PaletteOpen << SIGTERM;
        QTest::newRow("SIGHUP, the colour dialog open") << Scene::ColourDialogOpen << SIGHUP;
    }
    void signalEndsAsEscEscWould() {
        QFETCH(Scene, scene);
        QFETCH(int, signal);
        // A saver that comes on after one idle second, while nothing holds it off.
        QVERIFY(tool(QStringLiteral("xset"),
                     {QStringLiteral("s"), QStringLiteral("1"), QStringLiteral("0")}));
        startProgram(QStringLiteral("xcb"));
        bringTo(scene);
        if (scene == Scene::Counting || scene == Scene::ScrollingTitle) {
            // Held off by the display: still off after more than twice its timeout.
            QTest::qWait(1500);
            QCOMPARE(saverState(), QStringLiteral("off"));
        }
        program_->signal(signal);
        const End end = awaitEnd();
        QVERIFY2(end.normalExit, "ended by the signal");
        QCOMPARE(end.code, 0);
        QVERIFY2(end.ms < kEndMs, qPrintable(QStringLiteral("%1 ms").arg(end.ms)));
        QVERIFY2(end.errorLines.isEmpty(), qPrintable(end.errorLines.join(QLatin1Char('\n'))));
        // Free to come on again.
        QVERIFY(waitUntil([&] { return saverState() == QLatin1String("on"); }, 5000));
    }
};

QTEST_GUILESS_MAIN(ProgramFaultsTest)
#include "test_program_faults.moc"
