// Measures the remote control of the real program, started here with --remote on
// loopback and driven over HTTP and the event WebSocket as an operator's tools
// would drive it. What reaches the screen is read from the X server with the
// DAMAGE extension, on a connection of the benchmark's own, at the times the server
// stamped on its reports. bench/remote.sh runs them all.
//
//   bench_remote PROGRAM latency [N]      N commands (default 200): POST start, then
//                                         POST reset, each to its first frame at the
//                                         X server
//   bench_remote PROGRAM load [SECONDS]   a run under 500 GET /api/v1/state per second
//                                         from 8 connections (default 30 s), beside
//                                         a run without them
//   bench_remote PROGRAM push [N]         N changes (default 200) pushed to 50
//                                         WebSocket clients
//   bench_remote PROGRAM idle [SECONDS]   wake-ups per second with nobody connected,
//                                         with --remote and without (default 10 s)
//
// Needs an X server (DISPLAY) for latency and load.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Last: the X headers define macros that clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

constexpr char kToken[] = "bench-token-0123456789";

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(std::ceil(p / 100.0 * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

const char* Verdict(bool ok) { return ok ? "PASS" : "FAIL"; }

// Runs the event loop for `ms`, or until `done` holds, asleep between events: a
// busy loop here would take a core from the program and the X server it measures.
// Whether `done` came to hold.
bool Spin(int ms, const std::function<bool()>& done = {}) {
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QTimer wake;  // its event ends the last wait at the deadline
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(ms);
    while (!deadline.hasExpired()) {
        if (done && done()) return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done && done();
}

// /proc figures of a process, all its threads together.
struct ProcFigures {
    double cpuSeconds = 0;
    long rssKiB = 0;
    long wakeups = 0;  // context switches, voluntary and not
};
ProcFigures ReadProc(qint64 pid) {
    ProcFigures f;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13) {
            f.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) /
                           double(sysconf(_SC_CLK_TCK));
        }
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) f.rssKiB = line.mid(6).trimmed().split(' ')[0].toLong();
        }
    }
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile s(tasks + u'/' + task + QStringLiteral("/status"));
        if (!s.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : s.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:")) {
                f.wakeups += line.mid(line.indexOf(':') + 1).trimmed().toLong();
            }
        }
    }
    return f;
}

// The program, started with the given arguments; with --remote its port is read
// from the address it prints.
class Program {
public:
    explicit Program(QStringList arguments, bool remote = true) {
        if (remote)
            arguments << "--remote"
                      << "0"
                      << "--remote-token" << kToken;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        process_.setProcessEnvironment(env);
        process_.start(QString::fromLocal8Bit(qgetenv("FC_BENCH_PROGRAM")), arguments);
        process_.waitForStarted(10000);
        if (!remote) return;
        static const QRegularExpression url(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray err;
        Spin(20000, [&] {
            err += process_.readAllStandardError();
            const auto m = url.match(QString::fromUtf8(err));
            if (m.hasMatch()) port_ = static_cast<quint16>(m.captured(1).toUInt());
            return port_ != 0;
        });
    }
    ~Program() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// One keep-alive connection for requests one after another. The server closes a
// connection that waits too long for its next request, as servers may: the next
// request then goes on a new connection, as any HTTP client would send it.
class Client {
public:
    explicit Client(quint16 port) : port_(port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { onData(); });
        // Closed under a request: that request has failed.
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
            if (done_) std::exchange(done_, {})(0);
        });
        connect();
    }
    // Sends a request; `done` gets the status (0 for a failure) when the answer is in.
    void send(const QByteArray& method, const QByteArray& path, std::function<void(int)> done) {
        done_ = std::move(done);
        buffer_.clear();
        if (socket_.state() != QAbstractSocket::ConnectedState && !connect()) {
            std::exchange(done_, {})(0);
            return;
        }
        socket_.write(method + ' ' + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                      "\r\nAuthorization: Bearer " + kToken + "\r\nContent-Length: 0\r\n\r\n");
    }
    bool busy() const { return bool(done_); }
    // Blocking, for the set-up steps and the commands measured one at a time; the
    // answer's body is in lastBody.
    int call(const QByteArray& method, const QByteArray& path) {
        int status = -1;
        send(method, path, [&](int s) { status = s; });
        Spin(5000, [&] { return status >= 0; });
        if (status < 0) done_ = {};
        return status;
    }
    // The "state" of the last answer.
    QString lastState() const {
        return QJsonDocument::fromJson(lastBody).object().value("state").toString();
    }
    QByteArray lastBody;
    int reconnects = 0;

private:
    bool connect() {
        if (socket_.state() != QAbstractSocket::UnconnectedState) {
            socket_.abort();
            ++reconnects;
        } else if (opened_) {
            ++reconnects;
        }
        opened_ = true;
        socket_.connectToHost(QHostAddress::LocalHost, port_);
        return socket_.waitForConnected(5000);
    }
    void onData() {
        buffer_ += socket_.readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0 || !done_) return;
        static const QRegularExpression length(QStringLiteral("(?i)content-length: *(\\d+)"));
        const auto m = length.match(QString::fromLatin1(buffer_.left(end)));
        const qsizetype n = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        if (buffer_.size() < end + 4 + n) return;
        lastBody = buffer_.mid(end + 4, n);
        const int status = buffer_.mid(9, 3).toInt();
        buffer_.clear();
        std::exchange(done_, {})(status);
    }
    quint16 port_;
    QTcpSocket socket_;
    QByteArray buffer_;
    std::function<void(int)> done_;
    bool opened_ = false;
};

// Milliseconds on CLOCK_MONOTONIC, the clock the X server stamps its events with.
double MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Frames the X server draws into the display's time panel, each at the time the
// server drew it: the stamp of its first DAMAGE report (to the millisecond), not
// when this process got round to reading it, so that a late reader under load
// does not count as a late frame. Reports less than 20 ms apart are one frame.
class ScreenWatch {
public:
    ScreenWatch() : x_(XOpenDisplay(nullptr)) {
        int error = 0;
        if (!x_ || !XDamageQueryExtension(x_, &damageEvent_, &error)) return;
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(x_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~ScreenWatch() {
        if (x_) XCloseDisplay(x_);
    }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Watches the viewable top-level window as large as the screen: the display,
    // once it is open.
    bool attach() {
        const Window root = DefaultRootWindow(x_);
        XWindowAttributes screen;
        XGetWindowAttributes(x_, root, &screen);
        Window r = 0;
        Window parent = 0;
        Window* list = nullptr;
        unsigned n = 0;
        XQueryTree(x_, root, &r, &parent, &list, &n);
        Window found = 0;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x_, list[i], &a) && a.map_state == IsViewable &&
                a.width == screen.width && a.height == screen.height) {
                found = list[i];
            }
        }
        if (list) XFree(list);
        if (found == 0) return false;
        // The time panel lies below the title band, the top sixth.
        panelTop_ = screen.height / 6;
        XDamageCreate(x_, found, XDamageReportRawRectangles);
        XSync(x_, False);
        drain();
        return true;
    }
    void drain() {
        while (XPending(x_) > 0) {
            XEvent e;
            XNextEvent(x_, &e);
            if (e.type != damageEvent_ + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (d.area.y + d.area.height <= panelTop_) continue;  // the title, not the time
            const double at = drawnAt(d.timestamp);
            if (std::isnan(lastReport_) || at - lastReport_ > 20) frames.push_back(at);
            lastReport_ = at;
        }
        XFlush(x_);
    }
    // Waits for the first frame drawn at or after `since` (a MonotonicMs()); its
    // time, or NaN. The stamps are whole milliseconds: the one `since` falls in counts.
    double firstFrameAfter(double since, int timeoutMs) {
        double at = NAN;
        Spin(timeoutMs, [&] {
            drain();
            const auto f = std::lower_bound(frames.begin(), frames.end(), std::floor(since));
            if (f != frames.end()) at = *f;
            return f != frames.end();
        });
        return at;
    }
    // Lets the frames already on their way arrive, then forgets them.
    void settle() {
        Spin(300);
        drain();
        frames.clear();
    }
    bool ok() const { return x_ && damageEvent_ != 0; }

    std::vector<double> frames;  // MonotonicMs() of each

private:
    // The server's stamp, a 32-bit count of milliseconds of the same clock, as a
    // time of MonotonicMs(); the time it was read where the server keeps another
    // clock (one on another machine).
    static double drawnAt(Time stamp) {
        const double now = MonotonicMs();
        const auto nowMs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now));
        const std::uint32_t ago = nowMs - static_cast<std::uint32_t>(stamp);
        return ago < 10000 ? std::floor(now) - double(ago) : now;
    }

    Display* x_;
    int damageEvent_ = 0;
    int panelTop_ = 0;
    double lastReport_ = NAN;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The program with its display open and watched on the X server, and a connection
// for the commands. `problem` says what is missing, if anything.
struct Stage {
    explicit Stage(const QStringList& arguments) : program(arguments) {
        if (program.port() == 0) {
            problem = "the program printed no address";
            return;
        }
        if (!screen.ok()) {
            problem = "no X server with DAMAGE";
            return;
        }
        if (!Spin(20000, [this] { return screen.attach(); })) {
            problem = "no display window";
            return;
        }
        control = std::make_unique<Client>(program.port());
        Spin(1000);  // the display's first frames
        screen.settle();
    }
    Program program;
    ScreenWatch screen;
    std::unique_ptr<Client> control;
    const char* problem = nullptr;
};

int Latency(int n) {
    Stage stage({"--minutes", "5", "--open"});
    if (stage.problem) return std::printf("%s\n", stage.problem), 2;
    ScreenWatch& screen = stage.screen;
    Client& client = *stage.control;
    std::vector<double> start;
    std::vector<double> reset;
    int missed = 0;  // commands whose answer or frame did not come within 3 s
    const auto measure = [&](const QByteArray& path, const char* state, double due,
                             std::vector<double>& into) {
        Spin(30);
        screen.drain();
        const double t0 = MonotonicMs();
        const bool answered = client.call("POST", path) == 200 && client.lastState() == state;
        const double frame = screen.firstFrameAfter(t0, 3000);
        if (!answered || std::isnan(frame)) {
            ++missed;
        } else {
            into.push_back(frame - t0 - due);
        }
    };
    for (int i = 0; i < n; ++i) {
        // Start changes nothing on the screen at once: its first change is due
        // one second after it.
        measure("/api/v1/start", "running", 1000.0, start);
        // Reset puts the start time back over the first value of the run.
        measure("/api/v1/reset", "ready", 0.0, reset);
    }
    const double p99 = std::max(Percentile(start, 99), Percentile(reset, 99));
    std::printf(
        "command to screen over %d commands each (POST, then the first frame the X server "
        "drew):\n",
        n);
    std::printf("  reset: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(reset, 50),
                Percentile(reset, 99), Percentile(reset, 100));
    std::printf(
        "  start (first change due 1 s after it; lateness shown): p50 %.2f ms, p99 %.2f ms, "
        "max %.2f ms\n",
        Percentile(start, 50), Percentile(start, 99), Percentile(start, 100));
    std::printf("  commands without an answer or a frame within 3 s: %d\n", missed);
    const bool ok = p99 <= 20 && !std::isnan(p99) && missed == 0;
    std::printf("p99 %.2f ms  (target: <= 20 ms)  %s\n", p99, Verdict(ok));
    return ok ? 0 : 1;
}

// A run of `seconds` watched on the screen: each frame is put to the value due
// nearest to it (value k k seconds after the first change), and the error of each
// value is that of its first frame against its schedule.
struct RunFigures {
    bool started = false;  // start answered "running" and reset "ready"
    double worstMs = NAN;
    size_t values = 0;       // values seen, the first included
    size_t extraFrames = 0;  // frames after the first of their value
};
RunFigures WatchRun(Stage& stage, int seconds, const std::function<void()>& during = {}) {
    ScreenWatch& screen = stage.screen;
    screen.settle();
    RunFigures r;
    const double t0 = MonotonicMs();
    r.started = stage.control->call("POST", "/api/v1/start") == 200 &&
                stage.control->lastState() == "running";
    // A timer paces `during` while the run is watched.
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    if (during) {
        QObject::connect(&pace, &QTimer::timeout, during);
        pace.start(1);
    }
    Spin(seconds * 1000 + 500);
    pace.stop();
    screen.drain();
    const std::vector<double> frames = screen.frames;
    r.started = stage.control->call("POST", "/api/v1/reset") == 200 &&
                stage.control->lastState() == "ready" && r.started;
    // The first change is due a second after the start.
    const auto first = std::upper_bound(frames.begin(), frames.end(), t0 + 500);
    if (first == frames.end()) return r;
    r.worstMs = 0;
    long last = -1;
    for (auto f = first; f != frames.end(); ++f) {
        const double since = *f - *first;
        const long k = std::lround(since / 1000.0);
        if (k == last) {
            ++r.extraFrames;
            continue;
        }
        last = k;
        ++r.values;
        r.worstMs = std::max(r.worstMs, std::abs(since - 1000.0 * double(k)));
    }
    return r;
}

// Every value of the run seen on time.
bool RunOk(const RunFigures& r, int seconds) {
    return r.started && r.worstMs <= 5 && r.values >= size_t(seconds);
}

void PrintRun(const char* what, const RunFigures& r, int seconds, bool withTarget) {
    std::printf("%s, %d s: %s, %zu values on screen (%zu frames besides), largest error %.2f ms",
                what, seconds, r.started ? "started and reset" : "start or reset REFUSED", r.values,
                r.extraFrames, r.worstMs);
    if (withTarget) {
        std::printf("  (target: <= 5 ms, all %d values)  %s", seconds, Verdict(RunOk(r, seconds)));
    }
    std::printf("\n");
}

int Load(int seconds) {
    Stage stage({"--minutes", "10", "--open"});
    if (stage.problem) return std::printf("%s\n", stage.problem), 2;

    const RunFigures quiet = WatchRun(stage, 10);

    constexpr int kConnections = 8;
    constexpr long kPerSecond = 500;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(std::make_unique<Client>(stage.program.port()));
    }
    // Warm: the first requests' allocations are not growth.
    for (auto& c : clients) c->call("GET", "/api/v1/state");
    Spin(500);
    const ProcFigures before = ReadProc(stage.program.pid());
    long sent = 0;
    long failed = 0;
    long answered = 0;
    long waited = 0;  // times a request was due and every connection was busy
    std::vector<double> latencies;
    QElapsedTimer pace;
    double sendingSeconds = 0;
    size_t next = 0;
    const std::function<void()> during = [&] {
        if (!pace.isValid()) pace.start();
        // 500 a second in all, each on the next connection that is free.
        const qint64 now = pace.nsecsElapsed();
        sendingSeconds = double(now) / 1e9;
        while (sent < now * kPerSecond / 1000000000) {
            size_t tried = 0;
            while (tried < clients.size() && clients[next]->busy()) {
                next = (next + 1) % clients.size();
                ++tried;
            }
            if (tried == clients.size()) {
                ++waited;
                return;
            }
            const qint64 at = pace.nsecsElapsed();
            clients[next]->send("GET", "/api/v1/state", [&, at](int status) {
                ++answered;
                if (status != 200) ++failed;
                latencies.push_back(double(pace.nsecsElapsed() - at) / 1e6);
            });
            next = (next + 1) % clients.size();
            ++sent;
        }
    };
    QElapsedTimer measured;
    measured.start();
    const RunFigures loaded = WatchRun(stage, seconds, during);
    Spin(2000, [&] { return answered == sent; });
    const ProcFigures after = ReadProc(stage.program.pid());
    const double elapsed = double(measured.nsecsElapsed()) / 1e9;
    failed += sent - answered;
    int reconnects = 0;
    for (const auto& c : clients) reconnects += c->reconnects;

    const double cpu = 100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed;
    const double rate = double(sent) / sendingSeconds;
    PrintRun("without load", quiet, 10, false);
    std::printf(
        "under load, %d s: %ld requests in %.2f s (%.1f/s) on %d connections, %ld failed, %d "
        "reconnections; all %d busy when one was due: %ld times; answer p50 %.2f ms, p99 %.2f "
        "ms, max %.2f ms\n",
        seconds, sent, sendingSeconds, rate, kConnections, failed, reconnects, kConnections, waited,
        Percentile(latencies, 50), Percentile(latencies, 99), Percentile(latencies, 100));
    PrintRun("  the run under load", loaded, seconds, true);
    std::printf("  program CPU: %.2f %% of one core over %.1f s\n", cpu, elapsed);
    const long growth = after.rssKiB - before.rssKiB;
    const bool rssOk = growth <= 1024;
    std::printf("  RSS %ld KiB before, %ld KiB after: %+ld KiB  (target: <= +1024 KiB)  %s\n",
                before.rssKiB, after.rssKiB, growth, Verdict(rssOk));
    // Within one request of the pace: the last one may be due as the run ends.
    const bool rateOk = failed == 0 && sent + 1 >= long(sendingSeconds * kPerSecond);
    std::printf("no request failed, %ld/s kept: %s\n", kPerSecond, Verdict(rateOk));
    const bool ok = RunOk(loaded, seconds) && rssOk && rateOk;
    std::printf("%s\n", Verdict(ok));
    return ok ? 0 : 1;
}

int Push(int n) {
    Program program({"--minutes", "5", "--open"});
    if (program.port() == 0) return std::printf("the program printed no address\n"), 2;
    Spin(1500);
    constexpr int kClients = 50;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    // Per client, the time the wanted state last arrived.
    std::vector<double> arrived(kClients, NAN);
    QString wanted;
    for (int i = 0; i < kClients; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(
            socket.get(), &QWebSocket::textMessageReceived, [&, i](const QString& message) {
                const QString state =
                    QJsonDocument::fromJson(message.toUtf8()).object().value("state").toString();
                if (state == wanted && std::isnan(arrived[size_t(i)])) {
                    arrived[size_t(i)] = clock.nsecsElapsed() / 1e6;
                }
            });
        QNetworkRequest request(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(program.port())));
        request.setRawHeader("Authorization", QByteArray("Bearer ") + kToken);
        socket->open(request);
        sockets.push_back(std::move(socket));
    }
    const auto connected = [&sockets] {
        return std::count_if(sockets.begin(), sockets.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    };
    // All of them, or the program refused some: then nothing is measured.
    if (!Spin(10000, [&] { return connected() == kClients; })) {
        return std::printf("push: only %ld of %d clients connected\n", long(connected()), kClients),
               2;
    }
    Client client(program.port());
    std::vector<double> delays;
    int missing = 0;
    for (int i = 0; i < n; ++i) {
        const bool start = i % 2 == 0;
        wanted = start ? QStringLiteral("running") : QStringLiteral("ready");
        std::fill(arrived.begin(), arrived.end(), NAN);
        Spin(20);
        const double t0 = clock.nsecsElapsed() / 1e6;
        client.send("POST", start ? "/api/v1/start" : "/api/v1/reset", [](int) {});
        Spin(2000, [&] {
            return std::none_of(arrived.begin(), arrived.end(),
                                [](double a) { return std::isnan(a); });
        });
        for (double a : arrived) {
            if (std::isnan(a)) {
                ++missing;
            } else {
                delays.push_back(a - t0);
            }
        }
    }
    const double p99 = Percentile(delays, 99);
    const bool ok = p99 <= 10 && missing == 0;
    std::printf(
        "push: %d changes to %d clients: %zu deliveries, %d missing; from the command: p50 "
        "%.2f ms, p99 %.2f ms, max %.2f ms  (target: p99 <= 10 ms)  %s\n",
        n, kClients, delays.size(), missing, Percentile(delays, 50), p99, Percentile(delays, 100),
        Verdict(ok));
    return ok ? 0 : 1;
}

int Idle(int seconds) {
    const auto rate = [seconds](bool remote) {
        Program program({}, remote);
        Spin(2000);
        const ProcFigures a = ReadProc(program.pid());
        Spin(seconds * 1000);
        const ProcFigures b = ReadProc(program.pid());
        return double(b.wakeups - a.wakeups) / seconds;
    };
    const double plain = rate(false);
    const double remote = rate(true);
    // Less than one wake-up in the whole run is counting noise.
    const bool ok = remote <= plain + 1.0 / seconds;
    std::printf(
        "idle, settings window only, %d s: %.2f wake-ups/s without --remote, %.2f with "
        "(target: no more)  %s\n",
        seconds, plain, remote, Verdict(ok));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_remote PROGRAM latency|load|push|idle [N]\n");
        return 2;
    }
    qputenv("FC_BENCH_PROGRAM", args[1].toLocal8Bit());
    const QString mode = args[2];
    const int n = args.size() > 3 ? args[3].toInt() : 0;
    if (mode == "latency") return Latency(n > 0 ? n : 200);
    if (mode == "load") return Load(n > 0 ? n : 30);
    if (mode == "push") return Push(n > 0 ? n : 200);
    if (mode == "idle") return Idle(n > 0 ? n : 10);
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}
