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
// Needs an X server (DISPLAY) with the XTest extension, e.g. under Xvfb. The X
// server's CPU over the same run is printed beside the program's when the server
// runs on this machine (its pid is read from its lock file /tmp/.X<n>-lock):
// drawing handed over to the server is not drawing saved.
//
// On Wayland (QT_QPA_PLATFORM=wayland, under a compositor whose output is a window
// on the X server, as weston's X11 backend makes it: bench/wayland.sh starts one)
// the keys go in through XTest to the compositor's window, which hands them to the
// focused client. FC_BENCH_COMPOSITOR_PID names the compositor, whose CPU is then
// printed beside the program's; FC_BENCH_COMPOSITOR_WINDOW names its output
// window, whose repaints over the title's rows are counted as the moves the
// compositor showed.
//
// FC_BENCH_SHOTS=DIR saves frames the run can take at the same point every time,
// to compare the pictures of two builds: flash, the first frame of each colour at
// each of the first time values; scroll, the frames with the title's left edge at
// a few fixed places. The frames are read back from the server (PPM files).
#include "display/display.h"
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/colorpicker.h"
#include "ui/widgets/label.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: the X headers define macros that clash with Qt's names.
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include "services/x11/x11display.h"
// After Xlib (through the line above).
#include <X11/Xutil.h>

using namespace fc;
using ui::Layer;
using ui::Prop;

namespace {

// Targets, in % of one core. The server's are the medians of three runs of the
// program before its drawing was reworked (0.1 % is one clock tick of the
// server's CPU time over 10 s): what the program saves must not move there.
constexpr double kFlashCpuTarget = 0.4;
constexpr double kFlashServerCpuTarget = 0.2;
constexpr double kScrollCpuTarget = 1.5;
constexpr double kScrollServerCpuTarget = 1.7;
// On Wayland the compositor's (weston 10, pixman renderer, X11 backend, 1920x1080):
// the medians of three runs before the title and the flash were handed to it.
constexpr double kWaylandScrollCompositorCpuTarget = 2.55;
constexpr double kWaylandFlashCompositorCpuTarget = 0.25;

using display::kBand;
using display::kPanel;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds process `pid` has used so far, or nothing when /proc cannot tell.
std::optional<double> processCpuSeconds(long pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold spaces: state is field 3, utime 14.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (fields.size() < 13) return std::nullopt;
    const double ticks = double(std::stoll(fields[11]) + std::stoll(fields[12]));
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The compositor's, when the environment names it.
std::optional<double> compositorCpuSeconds() {
    const long pid = qEnvironmentVariableIntValue("FC_BENCH_COMPOSITOR_PID");
    if (pid <= 0) return std::nullopt;
    return processCpuSeconds(pid);
}

// CPU seconds the local X server behind DISPLAY has used so far, or nothing when
// its pid or its /proc entry cannot be read.
std::optional<double> xServerCpuSeconds() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) return std::nullopt;
    const char* colon = std::strchr(display, ':');
    if (colon == nullptr || (colon != display && std::string(display, colon) != "localhost" &&
                             std::string(display, colon) != "unix")) {
        return std::nullopt;  // a remote server: not ours to read
    }
    const int number = std::atoi(colon + 1);
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = 0;
    if (!(lock >> pid) || pid <= 0) return std::nullopt;
    return processCpuSeconds(pid);
}

// Writes what the server shows on the screen as a PPM file.
void saveScreen(Display* x, const QString& path) {
    const int screen = DefaultScreen(x);
    const int w = DisplayWidth(x, screen);
    const int h = DisplayHeight(x, screen);
    XImage* image =
        XGetImage(x, RootWindow(x, screen), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (image == nullptr) return;
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << "P6\n" << w << ' ' << h << "\n255\n";
    for (int y = 0; y < h; ++y) {
        for (int xx = 0; xx < w; ++xx) {
            const unsigned long p = XGetPixel(image, xx, y);
            const char rgb[3] = {char((p >> 16) & 0xff), char((p >> 8) & 0xff), char(p & 0xff)};
            out.write(rgb, 3);
        }
    }
    XDestroyImage(image);
}

// Calls `fn` after each repaint of the window `watched` has been drawn, handed to
// the X server and processed there (a round trip on the program's own
// connection `x`, which carries the drawing; on Wayland, none: `x` is null).
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget* watched, Display* x, std::function<void()> fn)
        : watched_(watched), x_(x), fn_(std::move(fn)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != watched_ || e->type() != QEvent::UpdateRequest) return false;
        o->event(e);  // paints the window's dirty parts and flushes them
        if (x_ != nullptr) XSync(x_, False);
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

// The moves of a label handed to the X server, seen as another client sees them:
// what the server has drawn into the label's strip window, reported by the DAMAGE
// extension rectangle by rectangle. Each move draws the picture at its new place,
// then fills the column it left, which starts where the picture ends. Read on a
// connection of its own when asked, so that watching costs the program nothing.
class ServerMoves {
public:
    // The strip is the child window of `top` at the label's height.
    ServerMoves(Window top, int stripTop) : x_(XOpenDisplay(nullptr)) {
        int error = 0;
        if (!x_ || !XDamageQueryExtension(x_.get(), &damageEvent_, &error)) return;
        Window root = 0;
        Window parent = 0;
        Window* list = nullptr;
        unsigned n = 0;
        if (XQueryTree(x_.get(), top, &root, &parent, &list, &n) == 0 || list == nullptr) return;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x_.get(), list[i], &a) != 0 && a.y == stripTop) {
                strip_ = list[i];
            }
        }
        XFree(list);
        if (strip_ == 0) return;
        damage_ = XDamageCreate(x_.get(), strip_, XDamageReportRawRectangles);
        XSync(x_.get(), False);
    }
    bool ok() const { return damage_ != 0; }
    int fd() const { return x_ ? ConnectionNumber(x_.get()) : -1; }
    // Calls `fn` with the picture's left edge in the strip (as far as it shows)
    // after each move the server has drawn so far.
    void read(const std::function<void(int)>& fn) {
        XSync(x_.get(), False);  // everything drawn before now has been reported
        while (XPending(x_.get()) > 0) {
            XEvent e;
            XNextEvent(x_.get(), &e);
            if (e.type != damageEvent_ + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            const bool fill = d.area.width == 1 && d.area.x == lastRight_;
            lastRight_ = d.area.x + d.area.width;
            if (!fill) fn(d.area.x);
        }
    }

private:
    services::x11::DisplayPtr x_;
    int damageEvent_ = 0;
    Window strip_ = 0;
    Damage damage_ = 0;
    int lastRight_ = -1;
};

// The repaints a Wayland compositor made of its output window on the X server
// over a band of rows, seen through DAMAGE: what it puts on the X server for one
// repaint carries one timestamp. Read at the end of the run, so that watching
// costs the program nothing.
class CompositorFrames {
public:
    CompositorFrames(Window output, int top, int bottom)
        : x_(XOpenDisplay(nullptr)), top_(top), bottom_(bottom) {
        int error = 0;
        if (!x_ || output == 0 || !XDamageQueryExtension(x_.get(), &damageEvent_, &error)) return;
        damage_ = XDamageCreate(x_.get(), output, XDamageReportRawRectangles);
        XSync(x_.get(), False);
    }
    bool ok() const { return damage_ != 0; }
    // The number of distinct repaints over the rows since the start.
    int count() {
        XSync(x_.get(), False);
        while (XPending(x_.get()) > 0) {
            XEvent e;
            XNextEvent(x_.get(), &e);
            if (e.type != damageEvent_ + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (d.area.y > bottom_ || d.area.y + d.area.height <= top_) continue;
            if (d.timestamp != last_) ++frames_;
            last_ = d.timestamp;
        }
        return frames_;
    }

private:
    services::x11::DisplayPtr x_;
    int top_;
    int bottom_;
    int damageEvent_ = 0;
    Damage damage_ = 0;
    Time last_ = 0;
    int frames_ = 0;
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
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    XKeys keys;
    // On Wayland the X server only shows the compositor's output: frames are read
    // on a connection of the bench's own.
    services::x11::DisplayPtr ownX(wayland ? XOpenDisplay(nullptr) : nullptr);
    Display* const screenX = wayland ? ownX.get() : x11 != nullptr ? x11->display() : nullptr;
    if (screenX == nullptr || !keys.ok()) {
        std::fprintf(stderr,
                     "bench_display: needs the xcb platform (or wayland under a compositor shown "
                     "on an X server) and an X server with XTest\n");
        return 2;
    }
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));

    shell::PrepareWindows();
    services::keyState();  // the platform's real backend, ready before the key goes down
    Layer& layer = Layer::instance();
    layer.load(state::kSettingsWindow, false);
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
    layer.load(state::kDisplayWindow, false);

    QElapsedTimer clock;
    std::vector<std::pair<double, QString>> captions;  // ms, caption drawn
    std::vector<double> colourChanges;                 // ms
    std::vector<double> moves;                         // ms
    auto* panel = static_cast<ui::Label*>(layer.widget(kPanel));
    QString lastCaption = panel->textSurface().drawn().caption;
    QRgb lastColour = panel->textSurface().drawn().textColor;
    int lastDraws = panel->textSurface().drawn().count;
    QWidget* band = layer.widget(kBand);
    PaintCount bandPaints(band);
    int lastBandPaints = 0;
    int lastX = band->x();
    const QString shots = qEnvironmentVariable("FC_BENCH_SHOTS");
    QStringList shotsTaken;
    int flashValuesSeen = 0;
    const auto shoot = [&](const QString& name) {
        if (shots.isEmpty() || shotsTaken.contains(name)) return;
        shotsTaken.append(name);
        saveScreen(screenX, shots + QLatin1Char('/') + name + QStringLiteral(".ppm"));
    };
    FrameWatch frames(layer.widget({state::kDisplayWindow, {}}), wayland ? nullptr : screenX, [&] {
        // Frames before F2 only set what later frames are compared with.
        const bool running = clock.isValid();
        const double now = running ? clock.nsecsElapsed() / 1e6 : 0;
        const ui::TextSurface::Drawn& drawn = panel->textSurface().drawn();
        if (drawn.count != lastDraws) {
            lastDraws = drawn.count;
            bool changed = false;
            if (drawn.caption != lastCaption) {
                lastCaption = drawn.caption;
                if (running) captions.emplace_back(now, lastCaption);
                if (running) ++flashValuesSeen;
                changed = true;
            }
            if (drawn.textColor != lastColour) {
                lastColour = drawn.textColor;
                if (running) colourChanges.push_back(now);
                changed = true;
            }
            if (running && changed && mode == "flash" && flashValuesSeen <= 3) {
                shoot(QStringLiteral("flash-%1-%2")
                          .arg(QString(lastCaption).replace(QLatin1Char(':'), QLatin1Char('.')))
                          .arg(lastColour & 0xffffff, 6, 16, QLatin1Char('0')));
            }
        }
        if (bandPaints.count != lastBandPaints) {
            lastBandPaints = bandPaints.count;
            if (band->x() != lastX) {
                lastX = band->x();
                if (running) moves.push_back(now);
                if (mode == "scroll" && (lastX == 1900 || lastX == 1500 || lastX == 1000)) {
                    shoot(QStringLiteral("scroll-x%1").arg(lastX));
                }
            }
        }
    });

    // A band the X server moves: its moves are counted from the server's side, at
    // the end of the run, or as they come when frames are to be taken.
    std::unique_ptr<ServerMoves> serverMoves;
    // A band the Wayland compositor moves: the moves asked of it, and the repaints
    // of its output over the band's rows.
    int bandMovesAtStart = -1;
    std::unique_ptr<CompositorFrames> compositorFrames;
    std::unique_ptr<QSocketNotifier> serverMovesNotifier;
    const auto serverMoved = [&](int x) {
        if (!clock.isValid()) return;
        moves.push_back(clock.nsecsElapsed() / 1e6);
        if (x == 1900 || x == 1500 || x == 1000) shoot(QStringLiteral("scroll-x%1").arg(x));
    };

    double cpuStart = 0;
    std::optional<double> xCpuStart;
    std::optional<double> compositorCpuStart;
    // Give the display a second on screen, then press F2 (a 30 ms tap): the run's
    // times count from the press. The poll timer started with the display, so the
    // press comes about when a tick has just gone: close to the longest wait.
    QTimer::singleShot(1000, [&] {
        clock.start();
        cpuStart = cpuSeconds();
        xCpuStart = xServerCpuSeconds();
        compositorCpuStart = compositorCpuSeconds();
        if (mode == "scroll") {
            if (wayland) {
                if (static_cast<ui::Label*>(band)->textSurface().handedOver()) {
                    bandMovesAtStart = static_cast<ui::Label*>(band)->textSurface().handedMoves();
                }
                compositorFrames = std::make_unique<CompositorFrames>(
                    static_cast<Window>(qEnvironmentVariableIntValue("FC_BENCH_COMPOSITOR_WINDOW")),
                    band->y(), band->y() + band->height() - 1);
            } else if (static_cast<ui::Label*>(band)->textSurface().handedOver()) {
                serverMoves = std::make_unique<ServerMoves>(
                    static_cast<Window>(band->window()->winId()), band->y());
                if (serverMoves->ok() && !shots.isEmpty()) {
                    serverMovesNotifier =
                        std::make_unique<QSocketNotifier>(serverMoves->fd(), QSocketNotifier::Read);
                    QObject::connect(serverMovesNotifier.get(), &QSocketNotifier::activated,
                                     [&] { serverMoves->read(serverMoved); });
                }
            }
            return;
        }
        keys.set(XK_F2, true);
        QTimer::singleShot(30, [&] { keys.set(XK_F2, false); });
    });
    const int runMs = mode == "countdown" ? (seconds + 1) * 1000 + 600 : seconds * 1000 + 300;
    QTimer::singleShot(1000 + runMs, &app, [] { QCoreApplication::exit(0); });
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double elapsed = clock.nsecsElapsed() / 1e9;
    if (serverMoves && serverMoves->ok()) serverMoves->read(serverMoved);
    const double cpuPercent = 100.0 * cpu / elapsed;
    const std::optional<double> xCpuEnd = xServerCpuSeconds();
    const std::optional<double> compositorCpuEnd = compositorCpuSeconds();
    if (bandMovesAtStart >= 0) {
        // Handed to the compositor: the moves asked of it stand for the painted ones.
        moves.assign(std::size_t(static_cast<ui::Label*>(band)->textSurface().handedMoves() -
                                 bandMovesAtStart),
                     0.0);
    }
    const int shownFrames =
        compositorFrames && compositorFrames->ok() ? compositorFrames->count() : -1;
    // The server's share, beside the program's; a target of 0 prints none.
    const auto printServerCpu = [&](double targetPercent) {
        if (wayland) {
            if (!compositorCpuStart || !compositorCpuEnd) {
                std::printf("compositor CPU: not readable (FC_BENCH_COMPOSITOR_PID not set)\n");
            } else {
                const double cCpu = *compositorCpuEnd - *compositorCpuStart;
                const double cPercent = 100.0 * cCpu / elapsed;
                const double cTarget = mode == "scroll" ? kWaylandScrollCompositorCpuTarget
                                                        : kWaylandFlashCompositorCpuTarget;
                const double tickPercent = 100.0 / double(sysconf(_SC_CLK_TCK)) / elapsed;
                const bool ok = cPercent <= cTarget + tickPercent + 1e-9;
                std::printf(
                    "compositor CPU: %.3f s over %.1f s = %.2f %% of one core  (target: <= %.2f %% "
                    "+ one clock tick, %.2f %%)  %s\n",
                    cCpu, elapsed, cPercent, cTarget, tickPercent, ok ? "PASS" : "FAIL");
                if (!ok) return false;
            }
            // The X server only shows the compositor's output here: no target.
            targetPercent = 0;
        }
        if (!xCpuStart || !xCpuEnd) {
            std::printf("X server CPU: not readable (no local server with a lock file)\n");
            return true;
        }
        const double xCpu = *xCpuEnd - *xCpuStart;
        const double xPercent = 100.0 * xCpu / elapsed;
        std::printf("X server CPU: %.3f s over %.1f s = %.2f %% of one core", xCpu, elapsed,
                    xPercent);
        if (targetPercent <= 0) {
            std::printf("\n");
            return true;
        }
        // The server's time comes in clock ticks: one tick more is within the target.
        const double tickPercent = 100.0 / double(sysconf(_SC_CLK_TCK)) / elapsed;
        const bool ok = xPercent <= targetPercent + tickPercent + 1e-9;
        std::printf("  (target: <= %.2f %% + one clock tick, %.2f %%)  %s\n", targetPercent,
                    tickPercent, ok ? "PASS" : "FAIL");
        return ok;
    };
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
        const auto verdict = [](bool ok) { return ok ? "PASS" : "FAIL"; };
        const bool startOk = start >= 0 && start <= 220;
        const bool valuesOk = errors.size() + 1 == static_cast<size_t>(seconds) && worst <= 20;
        const bool endOk = std::abs(endError) <= 50;
        const bool cpuOk = cpuPercent <= 0.5;
        std::printf(
            "F2 press to run start (key backend and the 200 ms poll): %.1f ms  (target: <= 220 "
            "ms)  %s\n",
            start, verdict(startOk));
        std::printf(
            "countdown %d s: %zu values painted, error per value: median %.2f ms, max %.2f ms  "
            "(target: all %d values, max <= 20 ms)  %s\n",
            seconds, errors.size() + (captions.empty() ? 0 : 1), median(errors), worst, seconds,
            verdict(valuesOk));
        std::printf("end (\"时间到\") error: %.2f ms  (target: within 50 ms)  %s\n", endError,
                    verdict(endOk));
        std::printf("CPU: %.3f s over %.1f s = %.2f %% of one core  (target: <= 0.5 %%)  %s\n", cpu,
                    elapsed, cpuPercent, verdict(cpuOk));
        const bool ok = startOk && valuesOk && endOk && cpuOk;
        std::printf("%s\n", verdict(ok));
        rc = ok ? 0 : 1;
    } else if (mode == "scroll") {
        const double rate = moves.size() / elapsed;
        const bool rateOk = rate >= 99;
        const bool cpuOk = cpuPercent <= kScrollCpuTarget;
        if (serverMoves && !serverMoves->ok()) {
            std::printf(
                "scroll: the band was handed to the X server, but its window or the DAMAGE "
                "extension was not found\n");
        }
        std::printf(
            "scroll: %zu moves %s in %.2f s = %.1f moves/s (asked: 100)  (target: >= 99)  "
            "%s\n",
            moves.size(),
            serverMoves             ? "made by the X server"
            : bandMovesAtStart >= 0 ? "handed to the compositor"
                                    : "painted",
            elapsed, rate, rateOk ? "PASS" : "FAIL");
        if (shownFrames >= 0) {
            std::printf("compositor: %d repaints of the title's rows shown = %.1f /s\n",
                        shownFrames, shownFrames / elapsed);
        }
        if (serverMovesNotifier) {
            std::printf("(frames were taken: the figures include watching each move)\n");
        }
        std::printf("CPU: %.3f s over %.1f s = %.2f %% of one core  (target: <= %.2f %%)  %s\n",
                    cpu, elapsed, cpuPercent, kScrollCpuTarget, cpuOk ? "PASS" : "FAIL");
        const bool serverOk = printServerCpu(kScrollServerCpuTarget);
        const bool ok = rateOk && cpuOk && serverOk;
        std::printf("%s\n", ok ? "PASS" : "FAIL");
        rc = ok ? 0 : 1;
    } else {
        std::vector<double> intervals;
        double worst = 0;
        for (size_t i = 1; i < colourChanges.size(); ++i) {
            const double d = colourChanges[i] - colourChanges[i - 1];
            intervals.push_back(d);
            worst = std::max(worst, std::abs(d - 500));
        }
        const bool intervalOk = intervals.size() >= 4 && worst <= 20;
        const bool cpuOk = cpuPercent <= kFlashCpuTarget;
        std::printf(
            "flash: %zu colour changes, interval median %.2f ms, worst deviation from 500 ms %.2f "
            "ms  (target: 500 +- 20 ms)  %s\n",
            colourChanges.size(), median(intervals), worst, intervalOk ? "PASS" : "FAIL");
        std::printf("CPU: %.3f s over %.1f s = %.2f %% of one core  (target: <= %.2f %%)  %s\n",
                    cpu, elapsed, cpuPercent, kFlashCpuTarget, cpuOk ? "PASS" : "FAIL");
        const bool serverOk = printServerCpu(kFlashServerCpuTarget);
        const bool ok = intervalOk && cpuOk && serverOk;
        std::printf("%s\n", ok ? "PASS" : "FAIL");
        rc = ok ? 0 : 1;
    }
    layer.destroy(state::kDisplayWindow);
    return rc;
}
