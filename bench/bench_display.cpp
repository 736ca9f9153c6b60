// Measures the real display on a real X server: how closely the countdown keeps
// its schedule, how often the title moves, how evenly the time flashes, and the
// CPU the process uses meanwhile. A run starts as a presenter starts it: F2 goes
// in through XTest, the real key backend reports it and the display's own key
// poll picks it up, so the poll's period and the backend are in the figures.
// Each figure is taken once a frame has been painted and has reached the X
// server, and reads the caption and colour the label drew, not its properties.
//
//   bench_display countdown [SECONDS]   a run of SECONDS (default 60) from F2
//   bench_display scroll [SECONDS]      the scrolling title (default 10 s)
//   bench_display flash [SECONDS]       the final-seconds flash (default 10 s)
//
// Needs an X server (DISPLAY) with the XTest extension, e.g. under Xvfb.
#include "display/display.h"
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "shell/state.h"
#include "ui/colorpicker.h"
#include "ui/label.h"
#include "ui/layer.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

// Last: the X headers define macros that clash with Qt's names.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "services/x11display.h"

using namespace fc;
using ui::Layer;
using ui::Prop;

namespace {

using display::kBand;
using display::kPanel;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Calls `fn` after each repaint of the window `watched` has been drawn, handed to
// the X server and processed there (a round trip on the program's own
// connection, which carries the drawing).
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget* watched, Display* x, std::function<void()> fn)
        : watched_(watched), x_(x), fn_(std::move(fn)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != watched_ || e->type() != QEvent::UpdateRequest) return false;
        o->event(e);  // paints the window's dirty parts and flushes them
        XSync(x_, False);
        fn_();
        return true;
    }

private:
    QWidget* watched_;
    Display* x_;
    std::function<void()> fn_;
};

// Counts the paint events of one widget.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

// Presses and releases a key as another X client would.
class XKeys {
public:
    XKeys() : x_(XOpenDisplay(nullptr)) {}
    bool ok() const {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        return x_ && XTestQueryExtension(x_.get(), &event, &error, &major, &minor);
    }
    void set(KeySym key, bool down) {
        XTestFakeKeyEvent(x_.get(), XKeysymToKeycode(x_.get(), key), down ? True : False,
                          CurrentTime);
        XSync(x_.get(), False);
    }

private:
    services::x11::DisplayPtr x_;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void setEntry(const ui::Ref& ref, const QString& text) {
    static_cast<QLineEdit*>(Layer::instance().widget(ref))->setText(text);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("countdown");
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : (mode == "countdown" ? 60 : 10);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    XKeys keys;
    if (x11 == nullptr || !keys.ok()) {
        std::fprintf(stderr, "bench_display: needs the xcb platform and an X server with XTest\n");
        return 2;
    }

    shell::PrepareWindows();
    services::keyState();  // the platform's real backend, ready before the key goes down
    Layer& layer = Layer::instance();
    layer.load(shell::kSettingsWindow, false);
    setEntry(settings::kTitle, QStringLiteral("年度大会"));
    setEntry(settings::kTitleSize, QStringLiteral("73"));
    if (mode == "scroll") {
        static_cast<QComboBox*>(layer.widget(settings::kTitleMode))->setCurrentIndex(1);
    }
    if (mode == "countdown") {
        setEntry(settings::kStartMinutes, QString::number(seconds / 60));
        setEntry(settings::kStartSeconds, QString::number(seconds % 60));
    } else if (mode == "flash") {
        setEntry(settings::kStartSeconds, QString::number(seconds));
        setEntry(settings::kFlashSeconds, QStringLiteral("99"));
    }
    layer.load(shell::kDisplayWindow, false);

    QElapsedTimer clock;
    std::vector<std::pair<double, QString>> captions;  // ms, caption drawn
    std::vector<double> colourChanges;                 // ms
    std::vector<double> moves;                         // ms
    auto* panel = static_cast<ui::Label*>(layer.widget(kPanel));
    QString lastCaption = panel->drawn().caption;
    ui::Color lastColour = panel->drawn().textColor;
    int lastDraws = panel->drawn().count;
    QWidget* band = layer.widget(kBand);
    PaintCount bandPaints(band);
    int lastBandPaints = 0;
    int lastX = band->x();
    FrameWatch frames(layer.widget({shell::kDisplayWindow, {}}), x11->display(), [&] {
        // Frames before F2 only set what later frames are compared with.
        const bool running = clock.isValid();
        const double now = running ? clock.nsecsElapsed() / 1e6 : 0;
        const ui::Label::Drawn& drawn = panel->drawn();
        if (drawn.count != lastDraws) {
            lastDraws = drawn.count;
            if (drawn.caption != lastCaption) {
                lastCaption = drawn.caption;
                if (running) captions.emplace_back(now, lastCaption);
            }
            if (drawn.textColor != lastColour) {
                lastColour = drawn.textColor;
                if (running) colourChanges.push_back(now);
            }
        }
        if (bandPaints.count != lastBandPaints) {
            lastBandPaints = bandPaints.count;
            if (band->x() != lastX) {
                lastX = band->x();
                if (running) moves.push_back(now);
            }
        }
    });

    double cpuStart = 0;
    // Give the display a second on screen, then press F2 (a 30 ms tap): the run's
    // times count from the press. The poll timer started with the display, so the
    // press comes about when a tick has just gone: close to the longest wait.
    QTimer::singleShot(1000, [&] {
        clock.start();
        cpuStart = cpuSeconds();
        if (mode == "scroll") return;
        keys.set(XK_F2, true);
        QTimer::singleShot(30, [&] { keys.set(XK_F2, false); });
    });
    const int runMs = mode == "countdown" ? (seconds + 1) * 1000 + 600 : seconds * 1000 + 300;
    QTimer::singleShot(1000 + runMs, &app, [] { QCoreApplication::exit(0); });
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const double cpuPercent = 100.0 * cpu / elapsed;
    int rc = 0;

    if (mode == "countdown") {
        // The run starts at the poll tick that saw F2, and its first change comes a
        // second later: that is the start the later values are due from (value k
        // k seconds after it, "时间到" a second after the last value).
        const double start = captions.empty() ? -1 : captions.front().first - 1000.0;
        std::vector<double> errors;
        double worst = 0;
        double endError = std::numeric_limits<double>::quiet_NaN();  // no "时间到" seen
        int k = 1;
        for (const auto& [ms, text] : captions) {
            if (text == QStringLiteral("时间到")) {
                endError = ms - start - (seconds + 1) * 1000.0;
                break;
            }
            if (k > 1) {
                const double e = ms - start - k * 1000.0;
                errors.push_back(e);
                worst = std::max(worst, std::abs(e));
            }
            ++k;
        }
        std::printf("F2 press to run start (key backend and the 200 ms poll): %.1f ms\n", start);
        std::printf(
            "countdown %d s: %zu values painted, error per value: median %.2f ms, max %.2f ms\n",
            seconds, errors.size() + (captions.empty() ? 0 : 1), median(errors), worst);
        std::printf("end (\"时间到\") error: %.2f ms\n", endError);
        std::printf("CPU: %.3f s over %.1f s = %.2f %% of one core\n", cpu, elapsed, cpuPercent);
        const bool ok = errors.size() + 1 == static_cast<size_t>(seconds) && start >= 0 &&
                        start <= 220 && worst <= 20 && std::abs(endError) <= 50 && cpuPercent < 1.0;
        std::printf(
            "%s (targets: start within one poll period + 20 ms, every value within 20 ms, end "
            "within 50 ms, all from the start; CPU < 1 %%)\n",
            ok ? "PASS" : "FAIL");
        rc = ok ? 0 : 1;
    } else if (mode == "scroll") {
        const double rate = moves.size() / elapsed;
        std::printf("scroll: %zu moves painted in %.2f s = %.1f moves/s (asked: 100)\n",
                    moves.size(), elapsed, rate);
        std::printf("CPU: %.3f s over %.1f s = %.2f %% of one core\n", cpu, elapsed, cpuPercent);
        const bool ok = rate >= 95 && cpuPercent < 10;
        std::printf("%s (targets: >= 95 moves/s, CPU < 10 %%)\n", ok ? "PASS" : "FAIL");
        rc = ok ? 0 : 1;
    } else {
        std::vector<double> intervals;
        double worst = 0;
        for (size_t i = 1; i < colourChanges.size(); ++i) {
            const double d = colourChanges[i] - colourChanges[i - 1];
            intervals.push_back(d);
            worst = std::max(worst, std::abs(d - 500));
        }
        std::printf(
            "flash: %zu colour changes, interval median %.2f ms, worst deviation from 500 ms %.2f "
            "ms\n",
            colourChanges.size(), median(intervals), worst);
        std::printf("CPU: %.3f s over %.1f s = %.2f %% of one core\n", cpu, elapsed, cpuPercent);
        const bool ok = intervals.size() >= 4 && worst <= 20 && cpuPercent < 1.0;
        std::printf("%s (targets: 500 ms +- 20 ms, CPU < 1 %%)\n", ok ? "PASS" : "FAIL");
        rc = ok ? 0 : 1;
    }
    layer.destroy(shell::kDisplayWindow);
    return rc;
}
