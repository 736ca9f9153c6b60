/*
 * Connects a network remote control to the program. ProgramTarget answers each request by calling
 * the display's actions, and StartRemoteControl builds a server around one. Opening through the
 * remote checks every given setting with the command line's rules, then hands entries to the
 * settings window when it is open, updates the run options, screen choice and sound, and opens the
 * display. The target and its server live together in one RemoteControl, held in a file-level
 * pointer from a successful start until the exit routine releases it.
 */
#include "shell/remotecontrol.h"

#include "cli/console.h"
#include "display/actions.h"
#include "display/display.h"
#include "display/rules/status.h"
#include "remote/remoteserver.h"
#include "services/core/screenchoice.h"
#include "services/screen.h"
#include "services/sound.h"
#include "settings/settingswindow.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/layer/lifetime.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace fc::shell {
namespace {

// The program's own actions, as the keys and the command line use them.
class ProgramTarget final : public remote::RemoteTarget {
public:
    display::DisplayStatus status() const override { return display::CurrentStatus(); }

    // An empty result means the display was opened; any other text is the complaint, led by the
    // setting it concerns.
    QString open(const remote::SettingValues& values) override {
        // Checked by the command line's own rules, all before any is written; a
        // repeated setting (warnings) goes to its option at once, as on the command line.
        QStringList names;
        // Values are grouped by name, with names kept in the order first seen: [("sound","false"),
        // ("sound","true")] gives names [sound] and given["sound"] = [false, true].
        QMap<QString, QStringList> given;
        for (const auto& [name, value] : values) {
            if (!given.contains(name)) names << name;
            given[name] << value;
        }
        cli::Options parsed;
        for (const QString& name : names) {
            const QStringList& texts = given[name];
            if (name == QLatin1String("scroll")) {
                // For the on/off settings only the last value counts, and anything but "true" is
                // off; in the example above, sound ends up on.
                parsed.entries.scroll = texts.last() == QLatin1String("true");
                continue;
            }
            if (name == QLatin1String("overtime")) {
                parsed.run.overtime = texts.last() == QLatin1String("true");
                continue;
            }
            if (name == QLatin1String("sound")) {
                parsed.sound = texts.last() == QLatin1String("true");
                continue;
            }
            if (name == QLatin1String("screen")) {
                // Checked against the screens there are now, as the command line does.
                parsed.screen = texts.last();
                const std::vector<services::ScreenInfo> screens = services::screens();
                // An empty name is not checked against the screens.
                if (!parsed.screen.isEmpty() && !services::chooseScreens(parsed.screen, screens)) {
                    return QStringLiteral("screen：没有显示器“%1”。可选：").arg(parsed.screen) +
                           services::describeScreens(screens).simplified();
                }
                continue;
            }
            // Any other name goes to the table row whose first name it is. A name that matches no
            // row, or whose row has no take, is passed over without complaint.
            for (const cli::OptionRow& row : cli::OptionTable()) {
                if (row.names.first() != name || !row.take) continue;
                if (const QString complaint = row.take(texts, parsed); !complaint.isEmpty()) {
                    return name + QStringLiteral("：") + complaint;
                }
            }
        }
        // With no values at all the settings window is left alone, and the display opens with what
        // it already has.
        if (!values.isEmpty() && ui::Layer::instance().isOpen(state::kSettingsWindow)) {
            const QStringList refused = settings::ApplyEntries(parsed.entries);
            if (!refused.isEmpty()) {
                return QStringLiteral("设置窗口没有接受：") + refused.join(QStringLiteral("、"));
            }
        }
        // How the run goes, for what was given; the rest stays as it was.
        if (given.contains(QStringLiteral("overtime")))
            state::StageOptions.overtime = parsed.run.overtime;
        if (given.contains(QStringLiteral("warning")))
            state::StageOptions.warnings = parsed.run.warnings;
        if (given.contains(QStringLiteral("until"))) {
            state::StageOptions.untilMinuteOfDay = parsed.run.untilMinuteOfDay;
        }
        // Only while the display is closed (an open one refuses settings), so no run
        // is playing a sound or laid out on a screen meanwhile.
        if (given.contains(QStringLiteral("screen")))
            services::setDisplayScreenChoice(parsed.screen);
        if (given.contains(QStringLiteral("sound"))) {
            if (parsed.sound) {
                services::enableSound();
            } else {
                services::setSound(nullptr);
            }
        }
        // Reached only once every check and the settings window have accepted the request.
        display::OpenDisplay();
        return {};
    }
    void start() override { display::StartCountdown(); }
    void reset() override { display::ResetCountdown(); }
    void close() override { display::CloseDisplay(); }
    void pause() override { display::PauseOrResume(); }
};

// target is declared before server, so the server is destroyed first and the target it was built
// on outlives it.
struct RemoteControl {
    ProgramTarget target;
    std::unique_ptr<remote::RemoteServer> server;
};
// Null until a start succeeds.
std::unique_ptr<RemoteControl> running;

}  // namespace

bool StartRemoteControl(const cli::RemoteControl& request) {
    auto control = std::make_unique<RemoteControl>();
    remote::RemoteOptions options;
    options.address = QHostAddress(request.address);
    options.port = request.port;
    options.token = request.token;
    options.hosts = request.hosts;
    control->server = std::make_unique<remote::RemoteServer>(control->target, options);
    QString error;
    // On failure the local control, with its server, is destroyed at return and running is left as
    // it was.
    if (!control->server->start(&error)) {
        cli::WriteError(QStringLiteral("fullscreen-countdown: 遥控无法在 %1 端口 %2 上监听：%3\n")
                            .arg(request.address)
                            .arg(request.port)
                            .arg(error));
        return false;
    }
    QObject::connect(&display::statusNotifier(), &display::StatusNotifier::changed,
                     control->server.get(), &remote::RemoteServer::publishStatus);
    // The warning depends only on the address, so any non-loopback address gets it, whatever the
    // hosts list.
    if (!options.address.isLoopback()) {
        cli::WriteError(QStringLiteral("fullscreen-countdown: 警告：遥控在 %1 上监听，连接不加密，"
                                       "同一网络中的人能看到令牌和操作\n")
                            .arg(request.address));
    }
    cli::WriteError(
        QStringLiteral("fullscreen-countdown: 遥控网页 %1\n").arg(control->server->pageUrl()));
    // Kept only after listening has succeeded and the status connection is made.
    running = std::move(control);
    // Gone before the application object is.
    ui::registerExitRoutine([] { running.reset(); });
    return true;
}

}  // namespace fc::shell
