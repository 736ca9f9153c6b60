// Starts a program on an X server and times, from the outside, how long it takes
// until its first window shows its first painted frame; then reads its peak
// memory, optionally after pressing a button that opens a full-screen window.
//
//   bench_frameprobe [--click X,Y] [--timeout S] [--shot FILE] -- PROGRAM [ARGS...]
//
// A window is the program's when its _NET_WM_PID is the child's pid. Its frame
// counts as painted once one colour other than black and white covers most of
// it (the window's background) and some dark pixels stand on it (its text):
// until the program draws, the window shows whatever the server had there.
// --click X,Y clicks that point of the window (window coordinates) once the
// frame is painted, waits for a screen-sized window of the program to show
// pixels in its text colour, and reads the memory only then.
//
// --shot FILE saves the frame that counted as the first painted one (PPM), to
// check what the probe took for it.
//
// Prints one line: first-frame-ms=T peak-rss-kb=M first-frame-cpu-ms=C [display-ms=D]
// (C: the CPU time the program had used when its first frame was seen).
// Exit status 0, or 2 when the program or the window did not come.
#include "services/x11/x11display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ImageDeleter {
    void operator()(XImage* i) const { XDestroyImage(i); }
};

std::optional<long> windowPid(Display* dpy, Window w) {
    static const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<long> pid;
    if (data != nullptr && count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
    if (data != nullptr) XFree(data);
    return pid;
}

// The viewable top-level windows of process `pid`.
std::vector<Window> windowsOf(Display* dpy, pid_t pid) {
    std::vector<Window> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n) == 0) return found;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(dpy, children[i], &a) == 0) continue;
        if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
        if (windowPid(dpy, children[i]) == pid) found.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Ignores errors of windows that vanish between a look and the next request.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Look {
    bool painted = false;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // the frame, when it counted as painted
};

// Whether `w` shows a painted frame: a background colour (neither black nor
// white) over more than half of it, and at least `ink` pixels of text on it.
// With `textColour` set, the text must be that colour; otherwise any dark pixel.
Look look(Display* dpy, Window w, std::optional<unsigned long> textColour, int ink) {
    Look l;
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, w, &a) == 0) return l;
    l.width = a.width;
    l.height = a.height;
    std::unique_ptr<XImage, ImageDeleter> image(
        XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap));
    if (!image) return l;
    std::unordered_map<unsigned long, int> counts;
    int text = 0;
    for (int y = 0; y < a.height; y += textColour ? 2 : 1) {
        for (int x = 0; x < a.width; x += textColour ? 2 : 1) {
            const unsigned long p = XGetPixel(image.get(), x, y) & 0xFFFFFF;
            ++counts[p];
            if (textColour) {
                if (p == *textColour) ++text;
            } else if (((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) {
                ++text;
            }
        }
    }
    int total = 0;
    int most = 0;
    unsigned long common = 0;
    for (const auto& [colour, n] : counts) {
        total += n;
        if (n > most) {
            most = n;
            common = colour;
        }
    }
    const bool background = 2 * most > total && common != 0 && common != 0xFFFFFF;
    // The display's background may well be black: there the text colour decides.
    l.painted = (background || textColour) && text >= ink;
    if (l.painted) {
        l.rgb.reserve(std::size_t(a.width) * a.height * 3);
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image.get(), x, y);
                l.rgb.push_back(static_cast<unsigned char>(p >> 16));
                l.rgb.push_back(static_cast<unsigned char>(p >> 8));
                l.rgb.push_back(static_cast<unsigned char>(p));
            }
        }
    }
    return l;
}

[[noreturn]] void fail(pid_t child, const char* what) {
    std::fprintf(stderr, "bench_frameprobe: %s\n", what);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::exit(2);
}

bool alive(pid_t child) { return waitpid(child, nullptr, WNOHANG) == 0; }

long peakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// CPU time the process's threads have used so far, in ms (the scheduler's own
// count, in ns: steadier than the wall clock on a busy machine). Threads that
// have ended are not counted.
double cpuMs(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "schedstat");
        double runNs = 0;
        if (stat >> runNs) ns += runNs;
    }
    return ns / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::optional<std::pair<int, int>> click;
    double timeoutS = 20;
    const char* shot = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argv[i], "--click") == 0 && i + 1 < argc) {
            int x = 0;
            int y = 0;
            if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2) fail(0, "--click takes X,Y");
            click = std::make_pair(x, y);
        } else if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
            shot = argv[++i];
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeoutS = std::atof(argv[++i]);
        } else {
            fail(0,
                 "usage: bench_frameprobe [--click X,Y] [--timeout S] [--shot FILE] -- PROGRAM "
                 "[ARGS...]");
        }
    }
    if (i >= argc) fail(0, "no program given");

    const fc::services::x11::DisplayPtr dpy(XOpenDisplay(nullptr));
    if (!dpy) fail(0, "cannot open the X display");
    XSetErrorHandler(&ignoreErrors);
    const auto limit = std::chrono::duration<double>(timeoutS);

    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
        fail(0, "cannot start the program");
    }

    // The first painted frame of the program's first window.
    Window window = 0;
    double firstFrameMs = -1;
    double firstFrameCpuMs = -1;
    while (firstFrameMs < 0) {
        if (!alive(child)) fail(0, "the program ended before showing a window");
        if (Clock::now() - start > limit) fail(child, "no painted window in time");
        for (Window w : windowsOf(dpy.get(), child)) {
            const Look l = look(dpy.get(), w, std::nullopt, 20);
            if (l.painted) {
                firstFrameMs = msSince(start);
                firstFrameCpuMs = cpuMs(child);
                window = w;
                if (shot != nullptr) {
                    std::ofstream out(shot, std::ios::binary);
                    out << "P6\n" << l.width << ' ' << l.height << "\n255\n";
                    out.write(reinterpret_cast<const char*>(l.rgb.data()),
                              static_cast<std::streamsize>(l.rgb.size()));
                }
                break;
            }
        }
        if (firstFrameMs < 0) std::this_thread::sleep_for(1ms);
    }

    double displayMs = -1;
    if (click) {
        int rootX = 0;
        int rootY = 0;
        Window unused = 0;
        XTranslateCoordinates(dpy.get(), window, DefaultRootWindow(dpy.get()), click->first,
                              click->second, &rootX, &rootY, &unused);
        const auto clicked = Clock::now();
        XTestFakeMotionEvent(dpy.get(), -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(dpy.get(), 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy.get(), 1, False, 30);
        XSync(dpy.get(), False);
        const int screenW = DisplayWidth(dpy.get(), DefaultScreen(dpy.get()));
        const int screenH = DisplayHeight(dpy.get(), DefaultScreen(dpy.get()));
        // The display's default text colour, red.
        const unsigned long red = 0xFF0000;
        while (displayMs < 0) {
            if (!alive(child)) fail(0, "the program ended after the click");
            if (Clock::now() - clicked > limit) fail(child, "no painted display after the click");
            for (Window w : windowsOf(dpy.get(), child)) {
                const Look l = look(dpy.get(), w, red, 1000);
                if (l.width == screenW && l.height == screenH && l.painted) {
                    displayMs = msSince(clicked);
                    break;
                }
            }
            if (displayMs < 0) std::this_thread::sleep_for(5ms);
        }
    }
    // Let start-up (or the display) finish its work before reading the peak.
    std::this_thread::sleep_for(300ms);
    const long rss = peakRssKb(child);
    if (!alive(child)) fail(0, "the program ended before its memory was read");
    kill(child, SIGTERM);
    for (int n = 0; n < 100 && alive(child); ++n) std::this_thread::sleep_for(10ms);
    if (alive(child)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::printf("first-frame-ms=%.1f peak-rss-kb=%ld first-frame-cpu-ms=%.1f", firstFrameMs, rss,
                firstFrameCpuMs);
    if (click) std::printf(" display-ms=%.1f", displayMs);
    std::printf("\n");
    return 0;
}
