// The program as it starts for real: on the X server it is given, with the
// platform's own key state. Only the entries are filled in from the command line,
// and a reporter prints what the program shows whenever that changes, one
// "name=value" line at a time, for test_program_keys to wait on:
//   backend=x11            the key state in use
//   button=X,Y             the global centre of 确定, to click it with the pointer
//   settings=WINDOW        the X window of the settings
//   entries=1|2|3|4|5|mode what the settings hold
//   display=0|1            whether the display is open
//   active=settings|display|   which window of the program has the focus
//   time=00:05             the caption of the display's time panel, while it is open
//   esc-repeats=N          ESC repeats that reached a window of the program
//
//   program_keys_harness MINUTES SECONDS FLASH TITLE
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "settings/settingswindow.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <map>

using namespace fc;

namespace {

QLineEdit* edit(const ui::Ref& ref) {
    return qobject_cast<QLineEdit*>(ui::Layer::instance().widget(ref));
}

class Reporter : public QObject {
public:
    void report(const char* name, const QString& value) {
        QString& last = last_[name];
        if (last == value) return;
        last = value;
        std::printf("%s=%s\n", name, value.toUtf8().constData());
        std::fflush(stdout);
    }

    // Reads what the program shows through its own layer, as its routines do.
    void poll() {
        ui::Layer& layer = ui::Layer::instance();
        report("backend", QString::fromLatin1(services::keyState().name()));
        if (QWidget* window = layer.widget(settings::kWindow);
            window != nullptr && window->isVisible()) {
            const QWidget* ok = layer.widget(settings::kStartButton);
            const QPoint centre = ok->mapToGlobal(ok->rect().center());
            report("button", QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y()));
            report("settings", QString::number(window->winId()));
            const settings::Entries e = settings::ReadEntries();
            report("entries", QStringList{e.startMinutes, e.startSeconds, e.flashSeconds, e.title,
                                          e.titleSize, e.titleMode}
                                  .join('|'));
        }
        report("active", activeWindowName());
        const bool open = layer.isOpen(state::kDisplayWindow);
        report("display", open ? QStringLiteral("1") : QStringLiteral("0"));
        if (open) {
            report("time", layer.readText(display::kPanel, ui::Prop::Caption));
        }
    }

    static QString activeWindowName() {
        const QWidget* active = QApplication::activeWindow();
        if (active == nullptr) return {};
        const ui::Layer& layer = ui::Layer::instance();
        if (active == layer.widget({state::kDisplayWindow, {}})) return QStringLiteral("display");
        if (active == layer.widget(settings::kWindow)) return QStringLiteral("settings");
        return QStringLiteral("other");
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A key event passes here once for each widget it is offered to; the
            // server's timestamp tells one repeat from the next.
            if (key->key() == Qt::Key_Escape && key->isAutoRepeat() &&
                key->timestamp() != lastRepeat_) {
                lastRepeat_ = key->timestamp();
                report("esc-repeats", QString::number(++escRepeats_));
            }
        }
        return false;
    }

private:
    std::map<QByteArray, QString> last_;
    int escRepeats_ = 0;
    quint64 lastRepeat_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: program_keys_harness MINUTES SECONDS FLASH TITLE\n");
        return 2;
    }
    Reporter reporter;
    app.installEventFilter(&reporter);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &reporter, &Reporter::poll);
    QTimer::singleShot(0, [&] {
        // The settings window is loaded by now.
        edit(settings::kStartMinutes)->setText(args[0]);
        edit(settings::kStartSeconds)->setText(args[1]);
        edit(settings::kFlashSeconds)->setText(args[2]);
        edit(settings::kTitle)->setText(args[3]);
        poll.start(10);
    });
    const int rc = shell::ProgramMain();
    poll.stop();
    ui::runExitRoutines();
    return rc;
}
