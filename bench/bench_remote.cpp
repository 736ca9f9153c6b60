// Measures the remote control of the real program, started here with --remote on
// loopback and driven over HTTP and the event WebSocket as an operator's tools
// would drive it. What reaches the screen is read from the X server with the
// DAMAGE extension, on a connection of the benchmark's own.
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
#include <cstdio>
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

// Runs the event loop for `ms`, or until `done` holds.
void Spin(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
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

// One keep-alive connection for requests one after another.
class Client {
public:
    explicit Client(quint16 port) : port_(port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.waitForConnected(5000);
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { onData(); });
    }
    // Sends a request; `done` gets the status (0 for a failure) when the answer is in.
    void send(const QByteArray& method, const QByteArray& path, std::function<void(int)> done) {
        done_ = std::move(done);
        buffer_.clear();
        socket_.write(method + ' ' + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                      "\r\nAuthorization: Bearer " + kToken + "\r\nContent-Length: 0\r\n\r\n");
    }
    bool busy() const { return bool(done_); }
    // Blocking, for the set-up steps.
    int call(const QByteArray& method, const QByteArray& path) {
        int status = -1;
        send(method, path, [&](int s) { status = s; });
        Spin(5000, [&] { return status >= 0; });
        return status;
    }
    QByteArray lastBody;

private:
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
};

// Frames the X server draws into the display's window, with the time of each.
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
    // Watches the largest viewable top-level window: the display, once it is open.
    bool attach() {
        Window root = DefaultRootWindow(x_);
        Window r = 0;
        Window parent = 0;
        Window* list = nullptr;
        unsigned n = 0;
        XQueryTree(x_, root, &r, &parent, &list, &n);
        long best = 0;
        Window found = 0;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x_, list[i], &a) && a.map_state == IsViewable &&
                long(a.width) * a.height > best) {
                best = long(a.width) * a.height;
                found = list[i];
            }
        }
        if (list) XFree(list);
        if (found == 0) return false;
        XWindowAttributes a;
        XGetWindowAttributes(x_, found, &a);
        // The time panel lies below the title band, the top sixth.
        panelTop_ = a.height / 6;
        XDamageCreate(x_, found, XDamageReportRawRectangles);
        XSync(x_, False);
        return true;
    }
    void drain() {
        while (XPending(x_) > 0) {
            XEvent e;
            XNextEvent(x_, &e);
            if (e.type != damageEvent_ + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (d.area.y + d.area.height <= panelTop_) continue;  // the title, not the time
            const double at = clock.nsecsElapsed() / 1e6;
            if (frames.empty() || at - frames.back() > 2) frames.push_back(at);
        }
        XFlush(x_);
    }
    // Waits for the first frame after `since` (ms on `clock`); its time, or NaN.
    double firstFrameAfter(double since, int timeoutMs) {
        double at = NAN;
        Spin(timeoutMs, [&] {
            drain();
            for (double f : frames) {
                if (f > since) {
                    at = f;
                    return true;
                }
            }
            return false;
        });
        return at;
    }
    bool ok() const { return x_ && damageEvent_ != 0; }

    QElapsedTimer clock;
    std::vector<double> frames;

private:
    Display* x_;
    int damageEvent_ = 0;
    int panelTop_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

int Latency(int n) {
    Program program({"--minutes", "5", "--open"});
    if (program.port() == 0) return std::printf("the program printed no address\n"), 2;
    ScreenWatch screen;
    if (!screen.ok()) return std::printf("no X server with DAMAGE\n"), 2;
    Spin(1500);
    if (!screen.attach()) return std::printf("no display window\n"), 2;
    screen.clock.start();
    Client client(program.port());
    std::vector<double> start;
    std::vector<double> reset;
    for (int i = 0; i < n; ++i) {
        Spin(30);
        screen.drain();
        double t0 = screen.clock.nsecsElapsed() / 1e6;
        client.call("POST", "/api/v1/start");
        // The run's first change is due one second after its start.
        const double frame = screen.firstFrameAfter(t0, 3000);
        start.push_back(frame - t0 - 1000.0);
        Spin(30);
        screen.drain();
        t0 = screen.clock.nsecsElapsed() / 1e6;
        client.call("POST", "/api/v1/reset");
        reset.push_back(screen.firstFrameAfter(t0, 3000) - t0);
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
    const bool ok = p99 <= 20 && !std::isnan(p99);
    std::printf("p99 %.2f ms  (target: <= 20 ms)  %s\n", p99, Verdict(ok));
    return ok ? 0 : 1;
}

// A run of `seconds` watched on the screen: the largest error of its frames against
// its schedule, counted from its first change.
struct RunFigures {
    double worstMs = NAN;
    size_t frames = 0;
};
RunFigures WatchRun(ScreenWatch& screen, Client& client, int seconds,
                    const std::function<void()>& during = {}) {
    screen.drain();
    screen.frames.clear();
    const double t0 = screen.clock.nsecsElapsed() / 1e6;
    client.call("POST", "/api/v1/start");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000 + 500) {
        if (during) during();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    screen.drain();
    // One frame per value; the first at its start plus one second.
    std::vector<double> changes;
    for (double f : screen.frames) {
        if (f > t0 + 500 && (changes.empty() || f - changes.back() > 500)) changes.push_back(f);
    }
    RunFigures r;
    r.frames = changes.size();
    if (changes.size() < 2) return r;
    r.worstMs = 0;
    for (size_t k = 1; k < changes.size(); ++k) {
        r.worstMs = std::max(r.worstMs, std::abs(changes[k] - changes[0] - 1000.0 * double(k)));
    }
    client.call("POST", "/api/v1/reset");
    return r;
}

int Load(int seconds) {
    Program program({"--minutes", "10", "--open"});
    if (program.port() == 0) return std::printf("the program printed no address\n"), 2;
    ScreenWatch screen;
    if (!screen.ok()) return std::printf("no X server with DAMAGE\n"), 2;
    Spin(1500);
    if (!screen.attach()) return std::printf("no display window\n"), 2;
    screen.clock.start();
    Client control(program.port());

    const RunFigures quiet = WatchRun(screen, control, 10);

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<Client>(program.port()));
    // Warm: the first requests' allocations are not growth.
    for (auto& c : clients) c->call("GET", "/api/v1/state");
    Spin(500);
    const ProcFigures before = ReadProc(program.pid());
    long sent = 0;
    long failed = 0;
    long answered = 0;
    std::vector<double> latencies;
    QElapsedTimer pace;
    pace.start();
    const auto during = [&] {
        // 500 a second in all, spread over the connections in turn.
        const long due = pace.nsecsElapsed() * 500 / 1000000000;
        while (sent < due) {
            Client& c = *clients[sent % clients.size()];
            if (c.busy()) break;
            const qint64 at = pace.nsecsElapsed();
            c.send("GET", "/api/v1/state", [&, at](int status) {
                ++answered;
                if (status != 200) ++failed;
                latencies.push_back((pace.nsecsElapsed() - at) / 1e6);
            });
            ++sent;
        }
    };
    const RunFigures loaded = WatchRun(screen, control, seconds, during);
    Spin(1000, [&] { return answered == sent; });
    const double elapsed = pace.nsecsElapsed() / 1e9;
    const ProcFigures after = ReadProc(program.pid());
    failed += sent - answered;

    const double cpu = 100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed;
    std::printf("without load, 10 s: %zu values on screen, largest error %.2f ms\n", quiet.frames,
                quiet.worstMs);
    std::printf(
        "under load, %d s: %ld requests (%.0f/s) on 8 connections, %ld failed; answer p50 "
        "%.2f ms, p99 %.2f ms\n",
        seconds, sent, double(sent) / elapsed, failed, Percentile(latencies, 50),
        Percentile(latencies, 99));
    const bool errorOk = loaded.worstMs <= 5 && loaded.frames + 1 >= size_t(seconds);
    std::printf("  %zu values on screen, largest error %.2f ms  (target: <= 5 ms)  %s\n",
                loaded.frames, loaded.worstMs, Verdict(errorOk));
    std::printf("  program CPU: %.2f %% of one core\n", cpu);
    const long growth = after.rssKiB - before.rssKiB;
    const bool rssOk = growth <= 1024;
    std::printf("  RSS %ld KiB before, %ld KiB after: %+ld KiB  (target: <= +1024 KiB)  %s\n",
                before.rssKiB, after.rssKiB, growth, Verdict(rssOk));
    const bool ok = errorOk && rssOk && failed == 0 && sent >= 450L * seconds;
    std::printf("no request failed, 500/s kept: %s\n%s\n",
                Verdict(failed == 0 && sent >= 450L * seconds), Verdict(ok));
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
    Spin(5000, [&] {
        return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    });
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
