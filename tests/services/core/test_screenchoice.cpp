// Choosing the display's monitors from what the user typed: names, numbers, "all",
// and the list shown when nothing matches.

#include <QtTest>

#include "services/core/screenchoice.h"

using namespace fc::services;

namespace {

// Three monitors, the primary one in the middle of Qt's order, as RandR may list them.
const std::vector<ScreenInfo> kThree = {
    {QStringLiteral("DP-1"), QRect(-1280, 0, 1280, 1024), false},
    {QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080), true},
    {QStringLiteral("2"), QRect(1920, -200, 3840, 2160), false},
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<int>)

class TestScreenChoice : public QObject {
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void noScreens();
    void describe();
};

void TestScreenChoice::choose_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("found");
    QTest::addColumn<std::vector<int>>("expected");

    QTest::newRow("none: the primary") << QString() << true << std::vector<int>{1};
    QTest::newRow("name") << QStringLiteral("DP-1") << true << std::vector<int>{0};
    QTest::newRow("name, other case") << QStringLiteral("hdmi-1") << true << std::vector<int>{1};
    QTest::newRow("name, spaces around") << QStringLiteral(" DP-1 ") << true << std::vector<int>{0};
    // A screen called "2" wins over the second screen.
    QTest::newRow("name that is a number") << QStringLiteral("2") << true << std::vector<int>{2};
    QTest::newRow("number") << QStringLiteral("1") << true << std::vector<int>{0};
    QTest::newRow("last number") << QStringLiteral("3") << true << std::vector<int>{2};
    QTest::newRow("all: primary first, then in order")
        << QStringLiteral("all") << true << std::vector<int>{1, 0, 2};
    QTest::newRow("ALL") << QStringLiteral("ALL") << true << std::vector<int>{1, 0, 2};
    QTest::newRow("number 0") << QStringLiteral("0") << false << std::vector<int>{};
    QTest::newRow("number past the last") << QStringLiteral("4") << false << std::vector<int>{};
    QTest::newRow("negative") << QStringLiteral("-1") << false << std::vector<int>{};
    QTest::newRow("unknown name") << QStringLiteral("VGA-1") << false << std::vector<int>{};
    QTest::newRow("part of a name") << QStringLiteral("HDMI") << false << std::vector<int>{};
}

void TestScreenChoice::choose() {
    QFETCH(QString, choice);
    QFETCH(bool, found);
    QFETCH(std::vector<int>, expected);
    const std::optional<std::vector<int>> chosen = chooseScreens(choice, kThree);
    QCOMPARE(chosen.has_value(), found);
    if (chosen) QCOMPARE(*chosen, expected);
}

void TestScreenChoice::noScreens() {
    // Without any screen nothing can be chosen, not even the default.
    QVERIFY(!chooseScreens(QString(), {}).has_value());
    QVERIFY(!chooseScreens(QStringLiteral("all"), {}).has_value());
    // Without a primary flag (some platforms report none) the first stands in.
    const std::vector<ScreenInfo> unflagged = {{QStringLiteral("A"), QRect(0, 0, 10, 10), false},
                                               {QStringLiteral("B"), QRect(10, 0, 10, 10), false}};
    QCOMPARE(chooseScreens(QString(), unflagged), std::optional(std::vector<int>{0}));
}

void TestScreenChoice::describe() {
    std::vector<ScreenInfo> screens = kThree;
    screens.push_back({QString(), QRect(0, 0, 800, 600), false});
    screens.push_back({QStringLiteral("%1"), QRect(0, 0, 640, 480), false});
    QCOMPARE(describeScreens(screens), QStringLiteral("1  DP-1  1280x1024-1280+0\n"
                                                      "2  HDMI-1  1920x1080+0+0  (primary)\n"
                                                      "3  2  3840x2160+1920-200\n"
                                                      "4  (unnamed)  800x600+0+0\n"
                                                      "5  %1  640x480+0+0\n"));
}

QTEST_GUILESS_MAIN(TestScreenChoice)
#include "test_screenchoice.moc"
