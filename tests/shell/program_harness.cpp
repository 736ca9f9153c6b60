// Runs the real program start-up with one scripted scenario, for the tests that
// need a process of their own: exit codes, exit routines and fatal errors.
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace fc;

namespace {

QString g_scenario;

// Registered after the program's own routine, so it sees what that one left.
void reportExit() {
    std::printf("exit-routines-ran texts-absent=%d\n",
                state::CountdownSettings.titleText.isNull() &&
                    state::CountdownSettings.titleSizeText.isNull() &&
                    state::CountdownSettings.titleModeText.isNull());
    std::fflush(stdout);
}

QWidget* settingsWidget(const ui::Ref& ref) { return ui::Layer::instance().widget(ref); }

// Runs `then` once `done()` holds, looking every 10 ms. A condition that never
// comes ends the process with a message instead of leaving it to hang.
void when(std::function<bool()> done, std::function<void()> then, int triesLeft = 1000) {
    if (done()) {
        then();
    } else if (triesLeft == 0) {
        std::printf("gave-up-waiting\n");
        std::fflush(stdout);
        std::_Exit(3);
    } else {
        QTimer::singleShot(10,
                           [done = std::move(done), then = std::move(then), triesLeft]() mutable {
                               when(std::move(done), std::move(then), triesLeft - 1);
                           });
    }
}

// Presses 确定, lets the display come up and closes it again with its own ESC.
void openAndCloseDisplay(std::function<void()> then) {
    static_cast<QLineEdit*>(settingsWidget(settings::kTitle))->setText(QStringLiteral("标题"));
    QTimer::singleShot(50, [then = std::move(then)] {
        QWidget* display = ui::Layer::instance().widget({state::kDisplayWindow, {}});
        std::printf("display-open=%d\n", display != nullptr);
        QTest::keyClick(display, Qt::Key_Escape);  // seen by the key poll at its next tick
        // Gone, and the modal run over: the settings window takes input again (one
        // that never does ends the run with gave-up-waiting).
        when(
            [] {
                ui::Layer& layer = ui::Layer::instance();
                return !layer.exists(state::kDisplayWindow) &&
                       layer.widget(settings::kWindow)->isEnabled();
            },
            then);
    });
    QTest::keyClick(settingsWidget(settings::kStartButton),
                    Qt::Key_Space);  // runs the modal display
}

void runScenario() {
    ui::Layer& layer = ui::Layer::instance();
    if (g_scenario == "esc") {
        QTest::keyClick(settingsWidget(settings::kTitle), Qt::Key_Escape);
    } else if (g_scenario == "close") {
        layer.widget(settings::kWindow)->close();
    } else if (g_scenario == "display-then-esc") {
        openAndCloseDisplay([] {
            std::printf("settings-enabled=%d\n",
                        ui::Layer::instance().widget(settings::kWindow)->isEnabled());
            QTest::keyClick(settingsWidget(settings::kStartButton), Qt::Key_Escape);
        });
    } else if (g_scenario == "fatal") {
        // A property of a closed window: a failure inside the layer.
        QTimer::singleShot(100, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // UTF-8 whatever the local code page (on Windows it is not UTF-8).
                std::printf("box title=%s icon=%d text=%s\n",
                            box->windowTitle().toUtf8().constData(), int(box->icon()),
                            box->text().replace('\n', ' ').toUtf8().constData());
                std::fflush(stdout);
                box->button(QMessageBox::Ok)->click();
            }
        });
        layer.writeText(display::kPanel, ui::Prop::Caption, QStringLiteral("x"));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    g_scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The scenarios press keys with QTest, which only the program's own key events
    // see; a desktop-wide key state (Windows, X11) would miss them.
    services::setKeyState(services::createEventKeyState());
    QTimer::singleShot(0, [] {
        // The program's exit routine is in the list by now; ours goes behind it.
        ui::registerExitRoutine(&reportExit);
        // Where Qt would keep its settings once the program has started.
        const QString file =
            QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QtProject"))
                .fileName();
        std::printf("settings-in-resources=%d\n", file.startsWith(QStringLiteral(":/")));
        runScenario();
    });
    const int rc = shell::ProgramMain();
    ui::runExitRoutines();
    std::printf("program-main-returned=%d\n", rc);
    return rc;
}
