// The command line end to end: options into the settings window through its own
// input rules, --open and --start on a real start-up, and the real program's
// answers where it shows no window.
#include "cli/options.h"
#include "settings/settings_design.h"
#include "settings/settingswindow.h"
#include "shell/commandline.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "version.h"

#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace fc;
using settings::Entries;
using ui::Layer;

namespace {

// The outcome of one child process. -1000 marks a run killed after the timeout and -2000 one that
// did not exit normally, so neither can pass for the 0 or 2 the tests expect.
struct Run {
    int exitCode;
    QString out;
    QString err;
};

// Starts the program with the given environment, waits up to 60 s, then returns its exit code with
// standard output and error decoded as UTF-8. Text mode turns "\r\n" into "\n", so the expected
// strings hold on every platform.
Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    // Lines as written: Windows ends them with "\r\n".
    p.start(program, arguments, QIODevice::ReadWrite | QIODevice::Text);
    // The long wait only catches a hang. Killing is followed by a second wait so the process is
    // reaped before whatever it buffered is read.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1000, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // exitCode() means something only after a normal exit; a crash is reported as -2000 instead.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2000,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The times the harness saw on the display, in order, with when it saw them.
struct Shown {
    // The text on the display, as the harness printed it.
    QString text;
    // The harness's time stamp for the showing; the counting test reads differences between stamps
    // as milliseconds.
    int at;
    // Whether the countdown was running when this text was shown (the digit 1).
    bool running;
};
// MultilineOption makes ^ and $ match at each line, so every line shaped "shown … at N running=D"
// yields one entry in output order and other lines are skipped. The greedy (.*) takes the text up
// to the last " at ": "shown a at b at 5 running=1" gives {"a at b", 5, true}.
QList<Shown> shownTimes(const QString& out) {
    static const QRegularExpression line(QStringLiteral("^shown (.*) at (\\d+) running=(\\d)$"),
                                         QRegularExpression::MultilineOption);
    QList<Shown> shown;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        shown.append({m.captured(1), m.captured(2).toInt(), m.captured(3) == u'1'});
    }
    return shown;
}

// Just the shown texts, so a whole sequence can be compared as one list.
QStringList texts(const QList<Shown>& shown) {
    QStringList t;
    for (const Shown& s : shown) t.append(s.text);
    return t;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

    static Entries applied(const QStringList& arguments) {
        // Prepends a program name because ParseArguments takes a whole argument list with its
        // first entry, as argv has. Empty Entries come back both when parsing gives no run (help,
        // version or an error) and when ApplyEntries refuses any value, so those cases show up as
        // empty boxes in the comparisons.
        const cli::Outcome outcome =
            cli::ParseArguments(QStringList{QStringLiteral("fullscreen-countdown")} + arguments);
        if (!outcome.run) return {};
        Layer::instance().load(state::kSettingsWindow, false);
        const QStringList refused = settings::ApplyEntries(outcome.run->entries);
        return refused.isEmpty() ? settings::ReadEntries() : Entries{};
    }

private slots:
    // Runs once before any test, so the windows the tests load already exist.
    void initTestCase() { shell::PrepareWindows(); }
    // Removes the settings window after every test, so the next applied() starts from a freshly
    // loaded window with its defaults. QTRY_VERIFY keeps processing events until the window no
    // longer exists, up to its timeout.
    void cleanup() {
        if (Layer::instance().isOpen(state::kSettingsWindow)) {
            Layer::instance().destroy(state::kSettingsWindow);
        }
        QTRY_VERIFY(!Layer::instance().exists(state::kSettingsWindow));
    }

    // What the boxes hold after the options: as pasted into them, then tidied.
    void optionsFillTheWindow_data() {
        // box names a key of the map built in optionsFillTheWindow; holds is the text that key's
        // box is expected to contain.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("holds");
        QTest::newRow("minutes") << QStringList{"--minutes", "5"} << "minutes"
                                 << "5";
        // Values beyond 32 bits are expected pinned at the int limits, not refused and not
        // wrapped.
        QTest::newRow("minutes past 32 bits")
            << QStringList{"--minutes", "99999999999"} << "minutes"
            << "2147483647";
        QTest::newRow("minutes far below") << QStringList{"--minutes", "-99999999999"} << "minutes"
                                           << "-2147483648";
        // A zero is expected to leave the box empty rather than show "0"; "00" for seconds and 0
        // for the title size behave the same way.
        QTest::newRow("minutes 0 leave the box empty") << QStringList{"--minutes", "0"} << "minutes"
                                                       << "";
        QTest::newRow("leading zeros and a plus") << QStringList{"--minutes", "+007"} << "minutes"
                                                  << "7";
        QTest::newRow("seconds as a plain number") << QStringList{"--seconds", "75"} << "seconds"
                                                   << "75";
        QTest::newRow("negative seconds") << QStringList{"--seconds", "-5"} << "seconds"
                                          << "-5";
        QTest::newRow("seconds 00") << QStringList{"--seconds", "00"} << "seconds"
                                    << "";
        QTest::newRow("flash") << QStringList{"--flash", "10"} << "flash"
                               << "10";
        QTest::newRow("title as given") << QStringList{"--title", " 年会 2026 "} << "title"
                                        << " 年会 2026 ";
        QTest::newRow("title size") << QStringList{"--title-size", "048"} << "size"
                                    << "48";
        QTest::newRow("title size 0") << QStringList{"--title-size", "0"} << "size"
                                      << "";
        QTest::newRow("scrolling title")
            << QStringList{"--scroll"} << "mode" << state::kScrollingTitleMode;
        // Colours are compared as hex with no leading zeros, so 0x0000FF reads as "ff".
        QTest::newRow("text colour by name") << QStringList{"--text-color", "white"} << "text"
                                             << "ffffff";
        QTest::newRow("background by palette name") << QStringList{"--background", "黄色"} << "back"
                                                    << "ffff";
        // "#102030" is expected to be stored as 0x302010: the red byte sits lowest, which is also
        // why navy appears as back=800000 in the start test.
        QTest::newRow("background as hex") << QStringList{"--background", "#102030"} << "back"
                                           << "302010";
    }
    void optionsFillTheWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, box);
        QFETCH(QString, holds);
        const Entries e = applied(arguments);
        // A key missing from this map gives an empty QString, which would match only the rows that
        // expect an empty box.
        const QMap<QString, QString> boxes{
            {"minutes", e.startMinutes},
            {"seconds", e.startSeconds},
            {"flash", e.flashSeconds},
            {"title", e.title},
            {"size", e.titleSize},
            {"mode", e.titleMode},
            {"text", QString::number(e.textColor, 16)},
            {"back", QString::number(e.backColor, 16)},
        };
        QCOMPARE(boxes.value(box), holds);
    }

    // Options not given leave their controls at the defaults.
    void unnamedEntriesKeepTheirDefaults() {
        // Every field except minutes is expected to keep the window's default: empty seconds, size
        // 73, text colour 0x0000FF, background 0 and the still title mode.
        const Entries e = applied({"--minutes", "3"});
        QCOMPARE(e.startMinutes, QStringLiteral("3"));
        QVERIFY(e.startSeconds.isEmpty());
        QCOMPARE(e.titleSize, QStringLiteral("73"));
        QCOMPARE(e.textColor, ui::Color(0x0000FF));
        QCOMPARE(e.backColor, ui::Color(0x000000));
        QCOMPARE(e.titleMode, state::kStillTitleMode);
    }

    // A text longer than a box holds is refused whole, as a paste is, and named.
    void aBoxRefusesWhatItCannotHold() {
        // Seconds is set to 30 beforehand, so the test can see that a refused value leaves the
        // box's earlier content in place.
        Layer::instance().load(state::kSettingsWindow, false);
        static_cast<QLineEdit*>(Layer::instance().widget(settings::kStartSeconds))
            ->setText(QStringLiteral("30"));
        settings::EntryValues values;
        values.seconds = QStringLiteral("123");
        values.flash = QStringLiteral("五秒");  // four bytes in GBK
        values.minutes = QStringLiteral("12ab");
        // The refused boxes are named in the order seconds, then flash. "12ab" is accepted, so
        // minutes is absent from the list.
        QCOMPARE(settings::ApplyEntries(values), (QStringList{"seconds", "flash"}));
        const Entries e = settings::ReadEntries();
        QCOMPARE(e.startSeconds, QStringLiteral("30"));
        QVERIFY(e.flashSeconds.isEmpty());
        QCOMPARE(e.startMinutes, QStringLiteral("12"));  // pasted, then tidied
    }

    // With no argument nothing is read, and Qt gets the arguments untouched.
    void noArgumentReadsNothing() {
        // argv ends with a null entry, as C requires argv[argc] to be.
        char name[] = "fullscreen-countdown";
        char* argv[] = {name, nullptr};
        std::optional<cli::Options> options;
        // With one argument nothing is parsed and options stays unset; QtArguments then passes the
        // list through, terminating null included.
        QCOMPARE(shell::ReadCommandLine(1, argv, options), std::nullopt);
        QVERIFY(!options.has_value());
        shell::QtArguments qt(1, argv, options);
        QCOMPARE(qt.argc(), 1);
        QCOMPARE(qt.argv()[0], name);
        QCOMPARE(qt.argv()[1], nullptr);
    }

    // The program's own options never reach Qt; Qt's own do.
    void qtGetsOnlyItsOwnOptions() {
        char name[] = "fullscreen-countdown";
        char a1[] = "--title";
        char a2[] = "T";
        char a3[] = "-platform";
        char a4[] = "offscreen";
        // --title and its value T belong to the program; -platform offscreen belongs to Qt.
        char* argv[] = {name, a1, a2, a3, a4, nullptr};
        // Read from this list rather than the process's own command line, which
        // is where Windows takes it from.
        const std::optional<cli::Options> options = cli::ParseArguments({name, a1, a2, a3, a4}).run;
        QVERIFY(options.has_value());
        // 5 counts the real entries without the null. Dropping the two program entries leaves 3,
        // with the null moved up to index 3.
        shell::QtArguments qt(5, argv, options);
        QCOMPARE(qt.argc(), 3);
        QCOMPARE(QByteArray(qt.argv()[0]), QByteArray("fullscreen-countdown"));
        QCOMPARE(QByteArray(qt.argv()[1]), QByteArray("-platform"));
        QCOMPARE(QByteArray(qt.argv()[2]), QByteArray("offscreen"));
        QCOMPARE(qt.argv()[3], nullptr);
    }

    void startOpensAndCounts() {
        // FC_CLI_HARNESS is a path supplied by the build. A two-second count is expected to show
        // 00:02, 00:01, 00:00 and then the closing text.
        const Run r = run(QStringLiteral(FC_CLI_HARNESS), {"--start", "--seconds", "2", "--title",
                                                           "发布会", "--background", "navy"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(r.out.contains("options-read=1"));
        const QList<Shown> shown = shownTimes(r.out);
        QVERIFY2(texts(shown) == (QStringList{"00:02", "00:01", "00:00", QStringLiteral("时间到")}),
                 qPrintable(r.out + r.err));
        // Counted in real time, without a key: from the start time to its end.
        QVERIFY2(shown.last().at - shown.first().at >= 1500, qPrintable(r.out));
        QVERIFY(shown[1].running);
        // The trailing space keeps "seconds=2" from also matching a longer value such as
        // "seconds=20".
        QVERIFY2(r.out.contains(QStringLiteral("seconds=2 ")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("back=800000 title=发布会 ")), qPrintable(r.out));
    }

    void openShowsTheStartTimeAndWaits() {
        // --open is expected to show only the start time, 02:00, with the countdown not running.
        const Run r = run(QStringLiteral(FC_CLI_HARNESS), {"--open", "--minutes", "2"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        const QList<Shown> shown = shownTimes(r.out);
        QVERIFY2(texts(shown) == QStringList{"02:00"}, qPrintable(r.out + r.err));
        QVERIFY(!shown.first().running);
    }

    void withoutOpenTheDisplayStaysClosed() {
        // Covers both no arguments and options without --open. In both cases the display must stay
        // closed, and options-read must report whether any argument was given.
        for (const QStringList& arguments : {QStringList{}, QStringList{"--minutes", "4"}}) {
            const Run r = run(QStringLiteral(FC_CLI_HARNESS), arguments);
            QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
            QVERIFY(r.out.contains(QStringLiteral("options-read=%1").arg(!arguments.isEmpty())));
            QVERIFY(r.out.contains("display-never-open"));
            // With no arguments the expected text is "minutes= ", meaning the minutes box is
            // empty.
            QVERIFY2(
                r.out.contains(QStringLiteral("minutes=%1 ").arg(arguments.isEmpty() ? "" : "4")),
                qPrintable(r.out));
        }
    }

    // Qt's own -platform reaches Qt: it overrides a platform that cannot load.
    void qtOptionsReachQt() {
        // The environment names a platform that cannot load, so the harness can exit 0 only if
        // -platform offscreen on its command line reaches Qt and wins.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "no-such-platform");
        const Run r = run(QStringLiteral(FC_CLI_HARNESS), {"-platform", "offscreen"}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(r.out.contains("display-never-open"));
    }

    // An unknown screen can only be told once the platform lists its screens: the
    // program then exits with the usage status and the list to choose from.
    void unknownScreenListsTheScreens() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
        // Under Wine the offscreen platform never gets the program this far.
        env.insert("QT_QPA_PLATFORM", "windows");
#else
        // Fixes the platform so that screens can be listed; the locale is set to C.UTF-8 so the
        // child runs under a known UTF-8 locale.
        env.insert("QT_QPA_PLATFORM", "offscreen");
#endif
        env.insert("LC_ALL", "C.UTF-8");
        // --sound is added so the absence of any "sound through" line shows that the run was never
        // prepared.
        const Run r = run(QStringLiteral(FC_PROGRAM), {"--screen", "HDMI-9", "--sound"}, env);
        // Exit status 2 is the usage status that the bad-option rows also expect.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        // Expects a header line, then one line per screen (index, name, WxH+X+Y, optional
        // "(primary)"), for example "1  name  1280x1024+0+0  (primary)", and then the closing
        // entry, which must end standard error.
        static const QRegularExpression listed(QStringLiteral(
            "(^|\\n)fullscreen-countdown: 选项 --screen：没有显示器“HDMI-9”。可选：\n"
            "(\\d+  \\S+  \\d+x\\d+[+-]\\d+[+-]\\d+(  \\(primary\\))?\n)+"
            "all（每个显示器）\n$"));
        QVERIFY2(listed.match(r.err).hasMatch(), qPrintable(r.err));
        QVERIFY2(
            r.err.contains(QStringLiteral("\n1  ")) && r.err.contains(QStringLiteral("(primary)")),
            qPrintable(r.err));
        // Nothing was set up for a run that never came: no sound player chosen.
        QVERIFY(!r.err.contains(QStringLiteral("sound through")));
    }

    // The real program answers these before it opens any display connection: no
    // X server, no Wayland, and a platform that could not load anyway.
    void answersWithoutADisplay_data() {
        // out is only a prefix of standard output, while err must equal the whole of standard
        // error.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // the start of standard output
        QTest::addColumn<QString>("err");  // the one line on standard error
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("用法：")
                                << QString();
        // FC_VERSION_STRING is joined into the literal at compile time.
        QTest::newRow("--version")
            << QStringList{"--version"} << 0
            << QStringLiteral("fullscreen-countdown " FC_VERSION_STRING "\n") << QString();
        QTest::newRow("unknown option")
            << QStringList{"--minutes", "5", "--bogus"} << 2 << QString()
            << QStringLiteral("fullscreen-countdown: 未知选项 --bogus\n");
        QTest::newRow("bad value")
            << QStringList{"--seconds", "123"} << 2 << QString()
            << QStringLiteral(
                   "fullscreen-countdown: 选项 --seconds：“123”超出两个字符（-9 到 99）\n");
        QTest::newRow("bad colour") << QStringList{"--text-color", "nope"} << 2 << QString()
                                    << QStringLiteral(
                                           "fullscreen-countdown: 选项 --text-color：不认识的颜色"
                                           "“nope”（可用 red、红色 或 #rrggbb）\n");
    }
    void answersWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // With no display variables and a platform that cannot load, any attempt to open a display
        // would fail, so matching answers prove they came first.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "no-such-platform");
        env.insert("LC_ALL", "C.UTF-8");
        const Run r = run(QStringLiteral(FC_PROGRAM), arguments, env);
        QCOMPARE(r.exitCode, status);
        // startsWith alone would accept any output when out is empty. The isEmpty check also
        // requires standard output to be empty exactly when no prefix is expected.
        QVERIFY2(r.out.startsWith(out) && (out.isEmpty() == r.out.isEmpty()), qPrintable(r.out));
        QCOMPARE(r.err, err);
    }
};

// QTEST_MAIN supplies main() and the application object that the settings window needs.
QTEST_MAIN(CommandLineTest)
#include "test_command_line.moc"
