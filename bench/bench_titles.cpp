// Opens the real display on an X server with one title, size and mode, as 确定
// does, and measures what a hard title costs:
//   - the time from opening to the first frame of the display that shows the
//     title's band (still: painted in the window; scrolling: painted, or handed
//     to the X server, at its first move), each frame counted once it has reached
//     the X server;
//   - the delay of an F2 pressed through XTest at once, while the display is
//     being drawn, until the run has started (the key poll's period included);
//   - the resident memory while the display is open and its peak, and what is
//     left once the display has closed;
//   - the CPU the program uses over two seconds of a run, and whether the band
//     was handed to the X server (a scrolling title).
//
//   bench_titles KIND SIZE still|scroll
//
// KIND is one of: empty, plain, emoji, rtl, combining, zwj, control, long (100 000
// characters, cut by the title box to what it takes). One line of figures goes to
// stdout, in the order of bench/titles.sh's table. Needs an X server (DISPLAY)
// with the XTest extension.
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/label.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Last: the X headers define macros that clash with Qt's names.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "services/x11/x11display.h"

using namespace fc;
using ui::Layer;

namespace {

QString title(const QString& kind) {
    if (kind == "plain") return QStringLiteral("年度大会 Annual Meeting");
    if (kind == "emoji") return QStringLiteral("🎉🚀🔥✨🎤");
    if (kind == "rtl") return QStringLiteral("\u202Eمرحبا بكم Welcome\u202C 2026");
    if (kind == "combining") {
        return QStringLiteral("Z\u0351\u0352\u0353a\u0300\u0301\u0302\u0303l\u0334\u0335g\u0336o");
    }
    if (kind == "zwj")
        return QStringLiteral("👩‍👩‍👧‍👦 👨‍💻 🏳️‍🌈");
    if (kind == "control") return QStringLiteral("a\u0001b\tc\u0007d\u001Be\u007F\u0085f\u200Bg");
    if (kind == "long") {
        QString s = QStringLiteral("年度大会 Annual 🎉 ").repeated(100000 / 16 + 1);
        s.truncate(100000);
        return s;
    }
    return QString();
}

// Kilobytes of the process's resident memory now (VmRSS) or at its peak (VmHWM).
long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Calls `fn` after each repaint of `watched` has been drawn and has reached the
// X server.
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget* watched, Display* x, std::function<void()> fn)
        : watched_(watched), x_(x), fn_(std::move(fn)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != watched_ || e->type() != QEvent::UpdateRequest) return false;
        o->event(e);
        XSync(x_, False);
        fn_();
        return true;
    }

private:
    QWidget* watched_;
    Display* x_;
    std::function<void()> fn_;
};

void setEntry(const ui::Ref& ref, const QString& text) {
    static_cast<QLineEdit*>(Layer::instance().widget(ref))->setText(text);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_titles KIND SIZE still|scroll\n");
        return 2;
    }
    const QString kind = QString::fromLocal8Bit(argv[1]);
    const QString size = QString::fromLocal8Bit(argv[2]);
    const bool scroll = qstrcmp(argv[3], "scroll") == 0;
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    const services::x11::DisplayPtr keys(XOpenDisplay(nullptr));
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (x11 == nullptr || !keys ||
        !XTestQueryExtension(keys.get(), &event, &error, &major, &minor)) {
        std::fprintf(stderr, "bench_titles: needs the xcb platform and an X server with XTest\n");
        return 2;
    }
    const auto key = [&](bool down) {
        XTestFakeKeyEvent(keys.get(), XKeysymToKeycode(keys.get(), XK_F2), down ? True : False,
                          CurrentTime);
        XSync(keys.get(), False);
    };

    shell::PrepareWindows();
    services::keyState();
    Layer& layer = Layer::instance();
    layer.load(state::kSettingsWindow, false);
    setEntry(settings::kTitle, title(kind));
    setEntry(settings::kTitleSize, size);
    static_cast<QComboBox*>(layer.widget(settings::kTitleMode))->setCurrentIndex(scroll ? 1 : 0);
    setEntry(settings::kStartMinutes, QStringLiteral("5"));
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long settingsKb = statusKb("VmRSS:");

    QElapsedTimer clock;
    clock.start();
    layer.load(state::kDisplayWindow, false);
    const double loaded = clock.nsecsElapsed() / 1e6;
    auto* band = static_cast<ui::Label*>(layer.widget(display::kBand));
    double bandShown = -1;
    const auto seeBand = [&] {
        if (bandShown < 0 &&
            (band->textSurface().drawn().count > 0 || band->textSurface().handedOver())) {
            bandShown = clock.nsecsElapsed() / 1e6;
        }
    };
    FrameWatch frames(layer.widget({state::kDisplayWindow, {}}), x11->display(), seeBand);
    // F2 pressed as soon as the loop runs, while the first frames are drawn.
    double pressed = -1;
    double started = -1;
    QTimer::singleShot(0, [&] {
        pressed = clock.nsecsElapsed() / 1e6;
        key(true);
        QTimer::singleShot(30, [&] { key(false); });
    });
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        seeBand();
        if (started < 0 && state::isRunning != 0) started = clock.nsecsElapsed() / 1e6;
        // Watching costs CPU: not over the run's measured seconds.
        if (bandShown >= 0 && started >= 0) watch.stop();
    });
    watch.start();
    double cpuStart = 0;
    double cpu = 0;
    long openKb = 0;
    QTimer::singleShot(1500, [&] { cpuStart = cpuSeconds(); });
    QTimer::singleShot(3500, [&] {
        cpu = cpuSeconds() - cpuStart;
        openKb = statusKb("VmRSS:");
        QCoreApplication::exit(0);
    });
    app.exec();
    const bool handedOver = band->textSurface().handedOver();
    const long peakKb = statusKb("VmHWM:");
    layer.destroy(state::kDisplayWindow);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    const long closedKb = statusKb("VmRSS:");
    // kind size mode | load ms, band shown ms | F2 delay ms | settings, open, peak,
    // closed MB | CPU % | handed over
    std::printf("%s %s %s %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.2f %s\n", argv[1], argv[2], argv[3],
                loaded, bandShown, started < 0 ? -1.0 : started - pressed, settingsKb / 1024.0,
                openKb / 1024.0, peakKb / 1024.0, closedKb / 1024.0, 100.0 * cpu / 2.0,
                handedOver ? "yes" : "no");
    return 0;
}
