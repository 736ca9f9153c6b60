// The program's start-up from its command line, as main() wires it, with a
// watcher that reports what the display shows and what the settings window holds.
// Once the display shows 时间到, or has rested on one time for 1.5 s without a run,
// it closes the display with its own action, then the settings window.
#include "display/actions.h"
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "settings/settingswindow.h"
#include "shell/commandline.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace fc;

namespace {

void report(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void reportEntries() {
    const settings::Entries e = settings::ReadEntries();
    report(QStringLiteral("entries minutes=%1 seconds=%2 flash=%3 text=%4 back=%5 title=%6 "
                          "size=%7 mode=%8")
               .arg(e.startMinutes, e.startSeconds, e.flashSeconds,
                    QString::number(e.textColor, 16), QString::number(e.backColor, 16), e.title,
                    e.titleSize, e.titleMode));
}

}  // namespace

int main(int argc, char* argv[]) {
    std::optional<cli::Options> options;
    if (const std::optional<int> status = shell::ReadCommandLine(argc, argv, options)) {
        return *status;
    }
    shell::QtArguments qtArguments(argc, argv, options);
    QApplication app(qtArguments.argc(), qtArguments.argv());
    report(QStringLiteral("options-read=%1").arg(options.has_value()));
    // Nothing here presses a key; the program's own events are enough.
    services::setKeyState(services::createEventKeyState());

    QElapsedTimer since;
    since.start();
    QString last;
    qint64 lastSince = 0;
    bool closing = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ui::Layer& layer = ui::Layer::instance();
        if (closing) return;
        if (!layer.isOpen(state::kDisplayWindow)) {
            // A display asked for comes at the program's first turn of its event loop;
            // a slow machine (Wine) gets time for that turn.
            if (since.elapsed() < 3000) return;
            closing = true;
            report(QStringLiteral("display-never-open"));
            reportEntries();
            layer.destroy(state::kSettingsWindow);
            return;
        }
        const QString shown = layer.readText(display::kPanel, ui::Prop::Caption);
        if (shown != last) {
            report(QStringLiteral("shown %1 at %2 running=%3")
                       .arg(shown)
                       .arg(since.elapsed())
                       .arg(state::isRunning.load()));
            last = shown;
            lastSince = since.elapsed();
        }
        const bool resting = state::isRunning == 0 && since.elapsed() - lastSince > 1500;
        if (shown == QStringLiteral("时间到") || resting || since.elapsed() > 20000) {
            closing = true;
            display::CloseDisplay();
            QTimer::singleShot(100, [] {
                reportEntries();
                ui::Layer::instance().destroy(state::kSettingsWindow);
            });
        }
    });
    watch.start();
    const int rc = shell::ProgramMain(options);
    ui::runExitRoutines();
    return rc;
}
