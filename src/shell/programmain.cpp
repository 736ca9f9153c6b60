#include "shell/programmain.h"

#include "cli/console.h"
#include "display/actions.h"
#include "display/display.h"
#include "services/awake.h"
#include "services/keystate.h"
#include "services/screen.h"
#include "services/sound.h"
#include "settings/settingswindow.h"
#include "shell/endsignals.h"
#include "shell/remotecontrol.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QSettings>

namespace fc::shell {

void KeepQtSettingsInProcess() {
    // Where the settings file is an ordinary one (not the registry or the macOS
    // preferences), its folders are pointed into the program's resources, where no
    // file can be found or written.
    const QString nowhere = QStringLiteral(":/fullscreen-countdown/no-settings");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
}

bool ChooseScreenAndSound(const QString& screen, bool sound) {
    const std::vector<services::ScreenInfo> screens = services::screens();
    // No choice is the primary screen, as without options, even where the platform
    // lists no screen at all.
    if (!screen.isEmpty() && !services::chooseScreens(screen, screens)) {
        cli::WriteError(
            QStringLiteral("fullscreen-countdown: 选项 --screen：没有显示器“%1”。可选：\n")
                .arg(screen) +
            services::describeScreens(screens) + QStringLiteral("all（每个显示器）\n"));
        return false;
    }
    services::setDisplayScreenChoice(screen);
    // Without --sound nothing is loaded: the silent default stays.
    if (sound) services::enableSound();
    return true;
}

void PrepareWindows() {
    ui::Layer& layer = ui::Layer::instance();
    layer.prepare();
    settings::RegisterSettingsWindow();
    display::RegisterDisplayWindow();
    // Watching the keys from the start, so a press right after the display opens
    // is not missed where the key state comes from the program's own events.
    services::keyState();
}

int ProgramMain(const std::optional<cli::Options>& options) {
    if (options && !ChooseScreenAndSound(options->screen, options->sound)) return cli::kUsageError;
    // What the program made goes before the QApplication does, however the loop
    // ended: windows first (the display lets go of the keyboard and the screen),
    // then the platform objects behind them.
    struct EndsBeforeApplication {
        EndsBeforeApplication() = default;
        EndsBeforeApplication(const EndsBeforeApplication&) = delete;
        EndsBeforeApplication& operator=(const EndsBeforeApplication&) = delete;
        ~EndsBeforeApplication() {
            ui::Layer::end();
            services::setKeyState(nullptr);
            services::setScreenAwake(nullptr);
            services::setSound(nullptr);  // its thread goes with it
        }
    } const ends;
    // Asked to end by a signal, the program ends as after ESC in each window:
    // the display closed, the screen free to sleep, then the settings window.
    const EndOnSignals onSignals([] { ui::Layer::instance().closeInTurn(); });
    KeepQtSettingsInProcess();
    PrepareWindows();
    ui::registerExitRoutine(&state::ReleaseSettingTexts);
    if (!ui::Layer::instance().load(state::kSettingsWindow, false)) {
        ui::fatalError(QStringLiteral("载入启动窗口失败"));
    }
    if (options) {
        state::StageOptions = options->run;
        settings::ApplyEntries(options->entries);
        if (options->remote && !StartRemoteControl(*options->remote)) return 1;
        if (options->start) {
            display::OpenDisplay([] { display::StartCountdown(); });
        } else if (options->open) {
            display::OpenDisplay();
        }
    }
    ui::Layer::instance().exec();
    return 0;
}

}  // namespace fc::shell
