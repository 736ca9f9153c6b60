// The end of a run asks for the time-up sound once, in the same step as "时间到";
// a run ended early by F3 or ESC asks for nothing. A recording player stands in.
#include "display/actions.h"
#include "display/display_design.h"
#include "services/core/threads.h"
#include "services/sound.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QLineEdit>
#include <QTest>

#include <atomic>

using namespace fc;
using display::kPanel;
using ui::Layer;
using ui::Prop;

namespace {

// What was shown on the display when each sound was asked for.
struct Recording {
    QStringList timeUps;
    int warnings = 0;
};
Recording recording;

class RecordingSound final : public services::Sound {
public:
    void timeUp() override {
        recording.timeUps.append(Layer::instance().readText(kPanel, Prop::Caption));
    }
    void warning() override { ++recording.warnings; }
    const char* name() const override { return "recording"; }
};

}  // namespace

class DisplaySoundTest : public QObject {
    Q_OBJECT

    // Opens the display on a start time of `seconds`.
    static bool open(const char* seconds) {
        auto* box = qobject_cast<QLineEdit*>(Layer::instance().widget(settings::kStartSeconds));
        if (box == nullptr) return false;
        box->setText(QString::fromLatin1(seconds));
        return Layer::instance().load(state::kDisplayWindow, false);
    }

private slots:
    void init() {
        Layer& layer = Layer::instance();
        layer.closeAll();
        shell::PrepareWindows();
        state::isRunning = 0;
        recording = {};
        services::setSound(std::make_unique<RecordingSound>());
        QVERIFY(layer.load(state::kSettingsWindow, false));
    }
    void cleanup() {
        ui::Layer::instance().endThread(state::countdownThread);
        state::countdownThread = 0;
        Layer::instance().closeAll();
        services::setSound(nullptr);
    }

    void onceAtTimeUp() {
        QVERIFY(open("1"));
        QVERIFY(display::StartCountdown());
        QTRY_COMPARE_WITH_TIMEOUT(recording.timeUps.size(), 1, 10000);
        // Asked for as "时间到" is shown, not before it and not a second later.
        QCOMPARE(recording.timeUps.first(), QStringLiteral("时间到"));
        QTest::qWait(300);
        QCOMPARE(recording.timeUps.size(), 1);
        QCOMPARE(recording.warnings, 0);
    }

    void notWhenEndedEarly_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("F3") << false;
        QTest::newRow("ESC") << true;
    }
    void notWhenEndedEarly() {
        QFETCH(bool, close);
        QVERIFY(open("1"));
        QVERIFY(display::StartCountdown());
        QTest::qWait(300);
        QVERIFY(close ? display::CloseDisplay() : display::ResetCountdown());
        // Well past the moment the run would have ended.
        QTest::qWait(2500);
        QCOMPARE(recording.timeUps, QStringList());
    }

    void silentUntilAskedFor() {
        services::setSound(nullptr);
        QCOMPARE(services::sound().name(), "none");
    }
};

QTEST_MAIN(DisplaySoundTest)
#include "test_display_sound.moc"
