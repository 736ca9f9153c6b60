#include "shell/programmain.h"

#include "display/display.h"
#include "services/keystate.h"
#include "services/screen.h"
#include "services/sound.h"
#include "settings/settingswindow.h"
#include "shell/state.h"
#include "ui/layer.h"

#include <QSettings>
#include <QTextStream>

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
    if (!services::chooseScreens(screen, screens)) {
        QTextStream err(stderr);
        err << QStringLiteral("No screen \"%1\". The screens are:\n").arg(screen)
            << services::describeScreens(screens) << QStringLiteral("or all\n");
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

int ProgramMain() {
    KeepQtSettingsInProcess();
    PrepareWindows();
    ui::registerExitRoutine(&ReleaseSettingTexts);
    if (!ui::Layer::instance().load(kSettingsWindow, false)) {
        ui::fatalError(QStringLiteral("载入启动窗口失败"));
    }
    ui::Layer::instance().exec();
    return 0;
}

}  // namespace fc::shell
