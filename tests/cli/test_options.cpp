// The command line as read before any window exists: what each option stores,
// which values are refused and how, and what --help and --version answer.
#include "cli/options.h"
#include "version.h"

#include <QTest>

using fc::cli::Options;
using fc::cli::Outcome;
using fc::cli::ParseArguments;
using fc::settings::EntryValues;

// Registers EntryValues with Qt's meta-type system so that QTest::addColumn<EntryValues> and
// QFETCH can carry a whole set of expected entries as one data column.
Q_DECLARE_METATYPE(EntryValues)

namespace {

// Puts a program name in front because ParseArguments reads a whole argv, first entry included,
// while each test lists only what a user types after it; the "stray argument" row shows that a
// bare word in any later place is refused.
Outcome parse(const QStringList& arguments) {
    return ParseArguments(QStringList{QStringLiteral("fullscreen-countdown")} + arguments);
}

}  // namespace

// Each slot with a _data partner runs once per row of that table, so a failure names the row that
// broke.
class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a command line with the complete EntryValues it must produce; fields the row
    // does not set keep EntryValues' defaults, so the row also checks that no other entry was
    // touched.
    void valuesAreStored_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<EntryValues>("entries");

        // Starts from a default EntryValues and lets the lambda set only the fields that row cares
        // about.
        const auto with = [](auto set) {
            EntryValues e;
            set(e);
            return e;
        };
        // Qt's own -platform option leaves every entry at its default; it goes to qtArguments
        // instead, which qtOptionsAreHandedOn checks.
        QTest::newRow("nothing but Qt's own")
            << QStringList{"-platform", "offscreen"} << EntryValues{};
        // The comma operator runs both assignments. Minutes and seconds are kept as the text
        // typed, not as numbers.
        QTest::newRow("minutes and seconds")
            << QStringList{"--minutes", "5", "--seconds", "30"}
            << with([](EntryValues& e) { e.minutes = "5", e.seconds = "30"; });
        // Numbers go to the boxes as given; the boxes clamp and tidy them.
        QTest::newRow("a number past 32 bits")
            << QStringList{"--minutes", "99999999999"}
            << with([](EntryValues& e) { e.minutes = "99999999999"; });
        // The "=" form lets a value begin with a dash, and the sign of "+3" is kept in the text.
        // The seconds box counts the sign as a character, which is why "-10" is refused below.
        QTest::newRow("negative and signed")
            << QStringList{"--seconds=-5", "--minutes", "+3"}
            << with([](EntryValues& e) { e.seconds = "-5", e.minutes = "+3"; });
        // When an option is repeated, the last value wins: "5" is replaced by "10", not added to
        // it.
        QTest::newRow("the last of a repeated option")
            << QStringList{"--flash", "5", "--flash", "10"}
            << with([](EntryValues& e) { e.flash = "10"; });
        // --scroll is a switch and takes no value, and the title with its space arrives as one
        // argument and is stored whole.
        QTest::newRow("title with spaces, size and scroll")
            << QStringList{"--title", "年会 2026", "--title-size", "48", "--scroll"}
            << with([](EntryValues& e) {
                   e.title = QStringLiteral("年会 2026");
                   e.titleSize = "48";
                   e.scroll = true;
               });
        // An empty title is accepted and stored empty, while an empty --minutes is refused in the
        // bad-values table: text options and number options follow different rules.
        QTest::newRow("an empty title")
            << QStringList{"--title", ""} << with([](EntryValues& e) { e.title = QString(""); });
        // Colours as the program stores them: 0x00BBGGRR.
        QTest::newRow("colours by Qt's names")
            << QStringList{"--text-color", "red", "--background", "Navy"}
            << with([](EntryValues& e) {
                   // Red is rgb(255,0,0), so its red byte lands lowest: 0x0000FF. Navy is
                   // rgb(0,0,128), so 0x80 goes to the top byte: 0x800000. Name matching ignores
                   // case, as "Navy" shows.
                   e.textColor = 0x0000FF;
                   e.background = 0x800000;
               });
        // The palette's own names resolve to the same 0x00BBGGRR layout; here the background has
        // its blue byte at FF and its green byte at 88.
        QTest::newRow("colours by the palette's names")
            << QStringList{"--text-color", "红色", "--background", "天蓝"}
            << with([](EntryValues& e) {
                   // The same value as Qt's "red" above, so both naming schemes reach one stored
                   // colour.
                   e.textColor = 0x0000FF;
                   e.background = 0xFF8800;
               });
        // Hex digits are accepted in mixed case, and the bytes are reversed on storing: RR=12,
        // GG=ab, BB=3c gives 0x3CAB12.
        QTest::newRow("colours as #rrggbb")
            << QStringList{"--text-color", "#12aB3c", "--background=#000000"}
            << with([](EntryValues& e) {
                   e.textColor = 0x3CAB12;
                   e.background = 0x000000;
               });
        // A long option name also works after a single dash; "-x" in the bad table is refused only
        // because no option of that name exists.
        QTest::newRow("one dash works as two")
            << QStringList{"-minutes", "7"} << with([](EntryValues& e) { e.minutes = "7"; });
    }
    // A good command line must give a run, exit status 0, nothing to print and no error; QVERIFY2
    // shows the parser's message if it refused.
    void valuesAreStored() {
        QFETCH(QStringList, arguments);
        QFETCH(EntryValues, entries);
        const Outcome outcome = parse(arguments);
        QVERIFY2(outcome.run.has_value(), qPrintable(outcome.error));
        QCOMPARE(outcome.exitStatus, 0);
        QVERIFY(outcome.out.isEmpty() && outcome.error.isEmpty());
        // Compares the whole structure, so a stray field set by another option also fails the row.
        QVERIFY(outcome.run->entries == entries);
    }

    // --start implies --open, while --open alone never starts the countdown.
    void openAndStart_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("start");
        QTest::newRow("neither") << QStringList{"--minutes", "1"} << false << false;
        QTest::newRow("--open") << QStringList{"--open"} << true << false;
        QTest::newRow("--start opens too") << QStringList{"--start"} << true << true;
        QTest::newRow("both") << QStringList{"--open", "--start"} << true << true;
    }
    void openAndStart() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, open);
        QFETCH(bool, start);
        const Outcome outcome = parse(arguments);
        QVERIFY2(outcome.run.has_value(), qPrintable(outcome.error));
        QCOMPARE(outcome.run->open, open);
        QCOMPARE(outcome.run->start, start);
    }

    // --overtime, --warning and --until, as the run reads them.
    void runOptionsAreStored_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("overtime");
        QTest::addColumn<QString>("warnings");  // "seconds=0xBBGGRR ..."
        QTest::addColumn<int>("until");         // minutes after midnight, -1 for none
        QTest::newRow("none") << QStringList{"--minutes", "5"} << false << "" << -1;
        QTest::newRow("overtime") << QStringList{"--overtime"} << true << "" << -1;
        // 5:00 becomes 300 seconds and 1:00 becomes 60. Yellow, rgb(255,255,0), is stored as
        // 0x00ffff, and #ff8000 as 0x0080ff. In both rows the warnings keep the order they were
        // given in.
        QTest::newRow("warnings as in the example")
            << QStringList{"--warning", "5:00=yellow", "--warning", "1:00=#ff8000"} << false
            << "300=0x00ffff 60=0x0080ff" << -1;
        // A warning without a colour gets 0x00a5ff, which is orange rgb(255,165,0) in this byte
        // order. Minutes are not capped at 59: 90:05 is 90*60+5 = 5405 seconds.
        QTest::newRow("a warning without a colour is orange, palette names work")
            << QStringList{"--warning=0:30", "--warning", "90:05=红色"} << false
            << "30=0x00a5ff 5405=0x0000ff" << -1;
        // Two warnings for the same time leave one entry, holding the later colour: blue
        // rgb(0,0,255) is stored as 0xff0000.
        QTest::newRow("the same time twice: the later colour")
            << QStringList{"--warning", "1:00=red", "--warning", "1:00=blue"} << false
            << "60=0xff0000" << -1;
        // --until is stored as a minute of the day: 09:30 gives 9*60+30 = 570.
        QTest::newRow("until") << QStringList{"--until", "09:30", "--overtime"} << true << ""
                               << 570;
        // The last --until wins, and 23:59 gives 23*60+59 = 1439, the highest value accepted;
        // "24:00" is refused in the bad table.
        QTest::newRow("until, one-digit hour and the last minute of the day")
            << QStringList{"--until", "9:05", "--until", "23:59"} << false << "" << 1439;
    }
    void runOptionsAreStored() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, overtime);
        QFETCH(QString, warnings);
        QFETCH(int, until);
        const Outcome outcome = parse(arguments);
        QVERIFY2(outcome.run.has_value(), qPrintable(outcome.error));
        const fc::state::RunOptions& run = outcome.run->run;
        QCOMPARE(run.overtime, overtime);
        QStringList got;
        for (const fc::display::Warning& w : run.warnings) {
            // Pads each colour to six lower-case hex digits so it matches the column's text.
            got << QStringLiteral("%1=0x%2").arg(w.seconds).arg(w.color, 6, 16, QLatin1Char('0'));
        }
        QCOMPARE(got.join(u' '), warnings);
        // value_or(-1) turns "no --until" into the column's -1.
        QCOMPARE(run.untilMinuteOfDay.value_or(-1), until);
    }

    // Qt's options are handed on as Qt reads them, and the program's never are.
    void qtOptionsAreHandedOn() {
        // The program's own options never reach Qt. Qt's --session is passed on in Qt's
        // single-dash form, -session, with its value, and in the order given.
        const Outcome outcome =
            parse({"--title", "T", "-platform", "xcb", "--session", "abc", "-reverse"});
        QVERIFY2(outcome.run.has_value(), qPrintable(outcome.error));
        QCOMPARE(outcome.run->qtArguments,
                 (QStringList{"-platform", "xcb", "-session", "abc", "-reverse"}));
    }

    // "named" is a piece of text the one-line error message must contain, usually the option at
    // fault.
    void badOptionsAndValues_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");  // what the message must name
        QTest::newRow("unknown option") << QStringList{"--minute", "5"} << "--minute";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "-x";
        QTest::newRow("missing value") << QStringList{"--minutes"} << "--minutes";
        // A switch given a value with "=" is refused rather than having the value ignored.
        QTest::newRow("value given to a switch") << QStringList{"--open=yes"} << "--open";
        QTest::newRow("stray argument") << QStringList{"5"} << "5";
        QTest::newRow("minutes not a number") << QStringList{"--minutes", "12ab"} << "--minutes";
        QTest::newRow("minutes empty") << QStringList{"--minutes", ""} << "--minutes";
        QTest::newRow("minutes with a decimal point")
            << QStringList{"--minutes", "1.5"} << "--minutes";
        // Seconds and flash allow two characters, the sign included: "123", "-10" and flash "100"
        // are all refused.
        QTest::newRow("seconds too long for the box")
            << QStringList{"--seconds", "123"} << "--seconds";
        QTest::newRow("negative seconds too long")
            << QStringList{"--seconds", "-10"} << "--seconds";
        QTest::newRow("flash too long") << QStringList{"--flash", "100"} << "--flash";
        QTest::newRow("title size not a number")
            << QStringList{"--title-size", "big"} << "--title-size";
        QTest::newRow("unknown colour") << QStringList{"--text-color", "reddish"} << "--text-color";
        // Only the six-digit #rrggbb form is accepted. The three-digit form, the form with alpha
        // and "transparent" are refused, though Qt itself reads all three.
        QTest::newRow("short hex colour") << QStringList{"--background", "#fff"} << "--background";
        QTest::newRow("hex with alpha")
            << QStringList{"--background", "#80ffffff"} << "--background";
        QTest::newRow("transparent")
            << QStringList{"--background", "transparent"} << "--background";
        QTest::newRow("warning without seconds") << QStringList{"--warning", "5"} << "--warning";
        // The seconds of a warning must be 0 to 59; the minutes have no such cap.
        QTest::newRow("warning with 60 seconds") << QStringList{"--warning", "0:60"} << "--warning";
        // The earlier valid warning does not hide the later bad one, and the message names the
        // unknown colour itself rather than the option.
        QTest::newRow("warning with an unknown colour")
            << QStringList{"--warning", "1:00", "--warning", "0:30=blurple"} << "blurple";
        QTest::newRow("warning with an empty colour")
            << QStringList{"--warning", "1:00="} << "--warning";
        QTest::newRow("until past the day") << QStringList{"--until", "24:00"} << "--until";
        QTest::newRow("until without minutes") << QStringList{"--until", "18"} << "--until";
        QTest::newRow("until with seconds") << QStringList{"--until", "18:00:30"} << "--until";
        // An earlier good option does not save the command line: nothing runs once any argument is
        // refused.
        QTest::newRow("a good option before a bad one")
            << QStringList{"--open", "--minutes", "x"} << "--minutes";
    }
    // Every refusal gives exit status 2, prints nothing to standard output and reports one line
    // containing the named text.
    void badOptionsAndValues() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const Outcome outcome = parse(arguments);
        QVERIFY(!outcome.run.has_value());
        QCOMPARE(outcome.exitStatus, 2);
        QVERIFY(outcome.out.isEmpty());
        QVERIFY2(outcome.error.contains(named), qPrintable(outcome.error));
        QVERIFY2(!outcome.error.contains(u'\n'), qPrintable(outcome.error));
    }

    // Adding a space after each name keeps "--title" from matching inside "--title-size". A name
    // from a hidden row must not appear with that space at all, and each shown row's description
    // must appear.
    void helpListsEveryOption() {
        for (const QString& asked : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            // Answered even beside options that would run the program.
            const Outcome outcome = parse({"--start", asked});
            QVERIFY(!outcome.run.has_value());
            QCOMPARE(outcome.exitStatus, 0);
            QVERIFY(outcome.error.isEmpty());
            QVERIFY(outcome.out.startsWith(QStringLiteral("用法：fullscreen-countdown")));
            for (const fc::cli::OptionRow& row : fc::cli::OptionTable()) {
                const QString name = QStringLiteral("--") + row.names.first();
                QVERIFY2(outcome.out.contains(name + u' ') != row.hidden, qPrintable(name));
                if (!row.hidden) QVERIFY(outcome.out.contains(row.description));
            }
            // Options that take a value show a placeholder after the name.
            QVERIFY(outcome.out.contains(QStringLiteral("--minutes N")));
        }
    }

    // The version text is exact: the program name, the version macro's text and a newline, with
    // nothing run.
    void versionIsTheProjectVersion() {
        for (const QString& asked : {QStringLiteral("--version"), QStringLiteral("-v")}) {
            const Outcome outcome = parse({asked});
            QVERIFY(!outcome.run.has_value());
            QCOMPARE(outcome.exitStatus, 0);
            QCOMPARE(outcome.out, QStringLiteral("fullscreen-countdown " FC_VERSION_STRING "\n"));
        }
    }
};

// Runs without a GUI application, as the command line is read before any window exists.
QTEST_GUILESS_MAIN(OptionsTest)
#include "test_options.moc"
