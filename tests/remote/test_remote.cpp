/*
 * Exercises the HTTP and WebSocket remote-control server against a FakeTarget, which records each
 * action it receives and changes its status the way the display would. Fixture starts a server on
 * loopback with a fixed token and one extra allowed host name. Its helpers write raw HTTP over a
 * QTcpSocket and parse the answer with ReadResponse, which keeps the event loop turning because
 * the server lives on the same thread. The tests cover the token helpers, Host checking, routing
 * and JSON replies, and settings parsing. They also check that refused requests leave the target
 * untouched, and cover cookie login, lockout under a virtual clock, keep-alive, timeouts,
 * connection caps and WebSocket pushes.
 */
#include "remote/remoteserver.h"
#include "services/core/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include <algorithm>
#include <memory>
#include <vector>

using fc::display::DisplayStatus;
using namespace fc::remote;
using namespace std::chrono_literals;

namespace {

// Records what the server asked for, and holds a status that the actions change
// the way the display would.
class FakeTarget final : public RemoteTarget {
public:
    // Returns current, which tests also change directly before publishing a status.
    DisplayStatus status() const override { return current; }
    // Refuses the colour value nocolour under text-color or background by returning an error text,
    // without recording a call or storing the settings. An empty QString means the settings were
    // accepted.
    QString open(const SettingValues& settings) override {
        for (const auto& [name, value] : settings) {
            if ((name == QLatin1String("text-color") || name == QLatin1String("background")) &&
                value == QLatin1String("nocolour")) {
                return QStringLiteral("unknown colour: nocolour");
            }
        }
        calls << QStringLiteral("open");
        opened = settings;
        current.open = true;
        return {};
    }
    // Start only changes the state when the display is open, so start while closed stays ready.
    void start() override {
        calls << QStringLiteral("start");
        if (current.open) current.state = DisplayStatus::State::Running;
    }
    void reset() override {
        calls << QStringLiteral("reset");
        current.state = DisplayStatus::State::Ready;
    }
    void close() override {
        calls << QStringLiteral("close");
        current.open = false;
        current.state = DisplayStatus::State::Ready;
    }
    // Toggles between Running and Paused and leaves Ready untouched, so a second pause resumes, as
    // pausePausesAndResumes expects.
    void pause() override {
        calls << QStringLiteral("pause");
        if (current.state == DisplayStatus::State::Running) {
            current.state = DisplayStatus::State::Paused;
        } else if (current.state == DisplayStatus::State::Paused) {
            current.state = DisplayStatus::State::Running;
        }
    }

    // Starting status: closed and ready, with the values that routes expects in every reply:
    // remaining_ms 300000, a 5:00 start, the title and shown 05:00.
    DisplayStatus current{false,
                          DisplayStatus::State::Ready,
                          300000,
                          5,
                          0,
                          QStringLiteral("年会"),
                          QStringLiteral("05:00")};
    // Each action appends its name in call order, so tests can compare the exact sequence and
    // check that refused requests added nothing.
    QStringList calls;
    SettingValues opened;
};

struct Response {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;

    // Scans the head line by line for the first name matching case-insensitively before a colon,
    // and returns the trimmed value. It returns a null QByteArray when the name is absent, which
    // ReadResponse reads as a Content-Length of zero.
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Reads one response from `socket`, waiting at most `timeoutMs`.
Response ReadResponse(QTcpSocket& socket, int timeoutMs = 5000) {
    // On timeout the response is returned as far as it got, so status stays 0 if no head arrived
    // and the caller's comparison fails.
    Response response;
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (timer.elapsed() < timeoutMs) {
        // Marks the connection closed only once nothing is left to read, so bytes that arrived
        // just before the server hung up are still parsed.
        if (socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::UnconnectedState) {
            response.closed = true;
            break;
        }
        // The server shares this thread: its events run while the client waits.
        QTest::qWait(2);
        data += socket.readAll();
        // The head end is searched only until found, and then stays fixed while more body bytes
        // arrive.
        if (headEnd < 0) headEnd = data.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            response.head = data.left(headEnd);
            // Takes the three digits after the status line's "HTTP/1.1 " prefix. For example,
            // "HTTP/1.1 421 ..." gives mid(9, 3) = "421".
            response.status = data.mid(9, 3).toInt();
            const QByteArray lengthText = response.header("content-length");
            length = lengthText.isNull() ? 0 : lengthText.toLongLong();
            // The body is complete when the buffer holds the head, the four-byte blank line and
            // the declared length. With the head ending at 40 and length 13, that needs 57 bytes.
            if (data.size() >= headEnd + 4 + length) {
                response.body = data.mid(headEnd + 4, length);
                return response;
            }
        }
    }
    return response;
}

struct Fixture {
    // Builds a server on the given address, with token s3cret-token, stage.local as an extra
    // allowed host, and the given limits. When start fails, started stays false and the error is
    // printed, so tests check started first.
    explicit Fixture(Limits limits = {}, QHostAddress address = QHostAddress::LocalHost) {
        RemoteOptions options;
        options.address = address;
        options.token = "s3cret-token";
        options.hosts = {QStringLiteral("stage.local")};
        options.limits = limits;
        server = std::make_unique<RemoteServer>(target, options);
        QString error;
        started = server->start(&error);
        if (!started) qWarning() << error;
    }

    // Loopback address plus the server's chosen port: the Host value the server accepts for a
    // direct connection.
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(server->port()); }

    std::unique_ptr<QTcpSocket> connect(const QHostAddress& from = QHostAddress()) const {
        auto socket = std::make_unique<QTcpSocket>();
        if (!from.isNull()) socket->bind(from);
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        socket->waitForConnected(5000);
        return socket;
    }

    // Sends `raw` and reads the answer; `raw` may use HOST for the right Host.
    Response send(QByteArray raw, const QHostAddress& from = QHostAddress()) const {
        // Replaces every HOST, including the one inside an Origin value, so a same-origin Origin
        // matches the real port.
        raw.replace("HOST", host());
        auto socket = connect(from);
        socket->write(raw);
        socket->flush();
        return ReadResponse(*socket);
    }

    Response request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                     const QByteArray& extra = {}) const {
        // Adds the Bearer header only when the path carries no token= query, so the link rows test
        // the query token alone.
        QByteArray raw = method + ' ' + path + " HTTP/1.1\r\nHost: HOST\r\n" + extra;
        if (!path.contains("token=")) raw += "Authorization: Bearer s3cret-token\r\n";
        // Content-Length is sent only for a non-null body. A default {} body sends none, while
        // QByteArray("{}") sends its two bytes.
        if (!body.isNull()) raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return send(raw + "\r\n" + body);
    }

    FakeTarget target;
    std::unique_ptr<RemoteServer> server;
    bool started = false;
};

}  // namespace

class RemoteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Loopback only: no system proxy lookup (libproxy's own thread races with
        // the caller's strings under ThreadSanitizer, and a proxy has no place here).
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
#ifdef Q_OS_UNIX
        // A thousand clients and their server ends in one process need the room.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // Raises the soft open-file limit to 4096, or the hard limit if lower.
        // crowdDoesNotBlockOthers holds 1000 client sockets plus their server ends in this one
        // process.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &limit);
#endif
    }
    // Removes the clock that lockout installs, so later tests run on the default clock.
    void cleanup() { fc::services::setClock(nullptr); }

    // NewToken gives 32 characters that survive a hex round trip unchanged, and two calls differ.
    // SameSecret is true only for equal content; a differing last byte, a longer value or empty
    // against non-empty all fail, while two empty values match.
    void tokens() {
        const QByteArray a = NewToken();
        const QByteArray b = NewToken();
        QCOMPARE(a.size(), 32);
        QVERIFY(QByteArray::fromHex(a).toHex() == a);
        QVERIFY(a != b);
        QVERIFY(SameSecret("abc", "abc"));
        QVERIFY(!SameSecret("abc", "abd"));
        QVERIFY(!SameSecret("abc", "abcd"));
        QVERIFY(!SameSecret("", "a"));
        QVERIFY(SameSecret("", ""));
    }

    // Host must be the listen address or, on loopback, localhost in any case, or the allowed name.
    // Each needs exactly the listen port 8000; a missing port counts as 80. IPv6 needs brackets.
    // Listening on any address accepts a local address but not an unknown name.
    void hosts_data() {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("address and port") << "127.0.0.1"
                                          << "127.0.0.1:8000" << true;
        QTest::newRow("localhost on loopback") << "127.0.0.1"
                                               << "LocalHost:8000" << true;
        QTest::newRow("allowed name") << "127.0.0.1"
                                      << "stage.local:8000" << true;
        QTest::newRow("wrong port") << "127.0.0.1"
                                    << "127.0.0.1:8001" << false;
        QTest::newRow("no port means 80") << "127.0.0.1"
                                          << "127.0.0.1" << false;
        QTest::newRow("rebinding name") << "127.0.0.1"
                                        << "evil.example:8000" << false;
        QTest::newRow("other address") << "127.0.0.1"
                                       << "127.0.0.2:8000" << false;
        QTest::newRow("empty") << "127.0.0.1"
                               << "" << false;
        QTest::newRow("garbage port") << "127.0.0.1"
                                      << "127.0.0.1:80x" << false;
        QTest::newRow("IPv6 bracketed") << "::1"
                                        << "[::1]:8000" << true;
        QTest::newRow("IPv6 bare") << "::1"
                                   << "::1:8000" << false;
        QTest::newRow("localhost off loopback") << "192.0.2.1"
                                                << "localhost:8000" << false;
        QTest::newRow("any: a local address") << "0.0.0.0"
                                              << "127.0.0.1:8000" << true;
        QTest::newRow("any: a name") << "0.0.0.0"
                                     << "evil.example:8000" << false;
    }
    void hosts() {
        QFETCH(QString, listen);
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        const Access access("t", QHostAddress(listen), 8000, {QStringLiteral("stage.local")});
        QCOMPARE(access.hostAllowed(host.toLatin1()), allowed);
    }

    // call is the action FakeTarget must record, or empty for none; display and state are the JSON
    // fields expected back. An action is recorded even when it changes nothing, as with start
    // while closed.
    void routes_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("state");
        QTest::newRow("state") << QByteArray("GET") << QByteArray("/api/v1/state") << QByteArray()
                               << ""
                               << "closed"
                               << "ready";
        QTest::newRow("open, no body")
            << QByteArray("POST") << QByteArray("/api/v1/open") << QByteArray() << "open"
            << "open"
            << "ready";
        QTest::newRow("open, empty object")
            << QByteArray("POST") << QByteArray("/api/v1/open") << QByteArray("{}") << "open"
            << "open"
            << "ready";
        QTest::newRow("start while closed")
            << QByteArray("POST") << QByteArray("/api/v1/start") << QByteArray() << "start"
            << "closed"
            << "ready";
        QTest::newRow("reset") << QByteArray("POST") << QByteArray("/api/v1/reset") << QByteArray()
                               << "reset"
                               << "closed"
                               << "ready";
        QTest::newRow("pause while ready")
            << QByteArray("POST") << QByteArray("/api/v1/pause") << QByteArray() << "pause"
            << "closed"
            << "ready";
        QTest::newRow("close") << QByteArray("POST") << QByteArray("/api/v1/close") << QByteArray()
                               << "close"
                               << "closed"
                               << "ready";
        // GET reaches an action only with the token in the query; the same GET with a header or
        // cookie token is answered 405 in badRequests.
        QTest::newRow("link with token")
            << QByteArray("GET") << QByteArray("/api/v1/open?token=s3cret-token") << QByteArray()
            << "open"
            << "open"
            << "ready";
    }
    void routes() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QString, call);
        QFETCH(QString, display);
        QFETCH(QString, state);
        // A fresh server and FakeTarget per row, so calls holds only this row's request.
        Fixture f;
        QVERIFY(f.started);
        const Response r = f.request(method, target, body);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(f.target.calls, call.isEmpty() ? QStringList() : QStringList{call});
        const QJsonObject json = r.json();
        QCOMPARE(json.value("display").toString(), display);
        QCOMPARE(json.value("state").toString(), state);
        QCOMPARE(json.value("remaining_ms").toInteger(), 300000);
        QCOMPARE(json.value("start").toObject().value("minutes").toInt(), 5);
        QCOMPARE(json.value("start").toObject().value("seconds").toInt(), 0);
        QCOMPARE(json.value("title").toString(), QStringLiteral("年会"));
        QCOMPARE(json.value("shown").toString(), QStringLiteral("05:00"));
    }

    // Numbers and booleans reach the target as text and strings pass through unchanged, seconds
    // "75" included. The expected pairs are in name order, the order in which QJsonObject iterates
    // its keys.
    void openWithSettings() {
        Fixture f;
        const Response r = f.request(
            "POST", "/api/v1/open",
            "{\"minutes\": 10, \"seconds\": \"75\", \"flash\": 5, \"text-color\": \"#ff0000\", "
            "\"background\": \"黑色\", \"title\": \"发布会\", \"title-size\": 48, "
            "\"scroll\": true}");
        QCOMPARE(r.status, 200);
        const SettingValues expected{{"background", "黑色"}, {"flash", "5"},
                                     {"minutes", "10"},      {"scroll", "true"},
                                     {"seconds", "75"},      {"text-color", "#ff0000"},
                                     {"title", "发布会"},    {"title-size", "48"}};
        QCOMPARE(f.target.opened, expected);
    }

    // How the run goes: warnings one or several, as the repeated command-line option.
    void openWithRunSettings() {
        Fixture f;
        const Response r = f.request(
            "POST", "/api/v1/open",
            "{\"overtime\": true, \"until\": \"18:30\", \"warning\": [\"5:00=yellow\", \"1:00\"]}");
        QCOMPARE(r.status, 200);
        // A warning array becomes one warning pair per element, kept in array order.
        const SettingValues expected{{"overtime", "true"},
                                     {"until", "18:30"},
                                     {"warning", "5:00=yellow"},
                                     {"warning", "1:00"}};
        QCOMPARE(f.target.opened, expected);
    }

    // Requests go to a fresh connection each time, while FakeTarget keeps the state between them.
    void pausePausesAndResumes() {
        Fixture f;
        f.request("POST", "/api/v1/open", {});
        f.request("POST", "/api/v1/start", {});
        QCOMPARE(f.request("POST", "/api/v1/pause", {}).json().value("state").toString(),
                 QStringLiteral("paused"));
        QCOMPARE(f.request("POST", "/api/v1/pause", {}).json().value("state").toString(),
                 QStringLiteral("running"));
    }

    // The second start is forwarded too and answered 200, with the state still running.
    void startTwiceDoesWhatTheKeyDoes() {
        Fixture f;
        f.request("POST", "/api/v1/open");
        f.request("POST", "/api/v1/start");
        const Response r = f.request("POST", "/api/v1/start");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value("state").toString(), QStringLiteral("running"));
        QCOMPARE(f.target.calls, (QStringList{"open", "start", "start"}));
    }

    // Each refused with a JSON error, and nothing changed.
    void badRequests_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        const QByteArray auth = "Authorization: Bearer s3cret-token\r\n";
        const QByteArray post = "POST /api/v1/open HTTP/1.1\r\nHost: HOST\r\n";
        QTest::newRow("no token")
            << QByteArray("POST /api/v1/start HTTP/1.1\r\nHost: HOST\r\nContent-Length: 0\r\n\r\n")
            << 401;
        QTest::newRow("wrong token") << QByteArray(
                                            "POST /api/v1/start HTTP/1.1\r\nHost: "
                                            "HOST\r\nAuthorization: Bearer s3cret-tokeN\r\n"
                                            "Content-Length: 0\r\n\r\n")
                                     << 401;
        QTest::newRow("token prefix")
            << QByteArray(
                   "POST /api/v1/start HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer s3cret\r\n"
                   "Content-Length: 0\r\n\r\n")
            << 401;
        QTest::newRow("wrong query token")
            << QByteArray("GET /api/v1/start?token=nope HTTP/1.1\r\nHost: HOST\r\n\r\n") << 401;
        QTest::newRow("wrong cookie")
            << QByteArray(
                   "POST /api/v1/start HTTP/1.1\r\nHost: HOST\r\nCookie: fc_token=nope\r\n"
                   "Content-Length: 0\r\n\r\n")
            << 401;
        QTest::newRow("rebinding Host")
            << QByteArray("POST /api/v1/start HTTP/1.1\r\nHost: evil.example:80\r\n" + auth +
                          "Content-Length: 0\r\n\r\n")
            << 421;
        QTest::newRow("no Host") << QByteArray("POST /api/v1/start HTTP/1.1\r\n" + auth +
                                               "Content-Length: 0\r\n\r\n")
                                 << 421;
        QTest::newRow("foreign Origin")
            << QByteArray(
                   "POST /api/v1/start HTTP/1.1\r\nHost: HOST\r\nOrigin: http://evil.example\r\n" +
                   auth + "Content-Length: 0\r\n\r\n")
            << 403;
        QTest::newRow("null Origin")
            << QByteArray("POST /api/v1/start HTTP/1.1\r\nHost: HOST\r\nOrigin: null\r\n" + auth +
                          "Content-Length: 0\r\n\r\n")
            << 403;
        // 65537 is one byte over 64 KiB (65536), and the body really is that long.
        QTest::newRow("body over 64 KiB")
            << QByteArray(post + auth + "Content-Length: 65537\r\n\r\n" + QByteArray(65537, ' '))
            << 413;
        QTest::newRow("chunked body")
            << QByteArray(post + auth + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
            << 411;
        QTest::newRow("head over 8 KiB")
            << QByteArray(post + auth + "X-Filler: " + QByteArray(9000, 'x') + "\r\n\r\n") << 431;
        // Content-Length 13 counts exactly the bytes of the truncated object, so the request is
        // complete and only the JSON is bad.
        QTest::newRow("malformed JSON")
            << QByteArray(post + auth + "Content-Length: 13\r\n\r\n{\"minutes\": 1") << 400;
        QTest::newRow("not an object")
            << QByteArray(post + auth + "Content-Length: 3\r\n\r\n[1]") << 400;
        QTest::newRow("unknown setting")
            << QByteArray(post + auth + "Content-Length: 12\r\n\r\n{\"hours\": 1}") << 400;
        QTest::newRow("minutes as a fraction")
            << QByteArray(post + auth + "Content-Length: 16\r\n\r\n{\"minutes\": 1.5}") << 400;
        QTest::newRow("minutes as a list")
            << QByteArray(post + auth + "Content-Length: 15\r\n\r\n{\"minutes\": []}") << 400;
        QTest::newRow("title as a number")
            << QByteArray(post + auth + "Content-Length: 12\r\n\r\n{\"title\": 1}") << 400;
        QTest::newRow("overtime as a string")
            << QByteArray(post + auth + "Content-Length: 19\r\n\r\n{\"overtime\": \"yes\"}") << 400;
        QTest::newRow("warning as a number")
            << QByteArray(post + auth + "Content-Length: 14\r\n\r\n{\"warning\": 5}") << 400;
        QTest::newRow("warning list holding a number")
            << QByteArray(post + auth + "Content-Length: 16\r\n\r\n{\"warning\": [5]}") << 400;
        QTest::newRow("scroll as a string")
            << QByteArray(post + auth + "Content-Length: 17\r\n\r\n{\"scroll\": \"yes\"}") << 400;
        // minutes is valid, but FakeTarget refuses the colour. The answer must still be 400, and
        // nothing is recorded because open returns before recording.
        QTest::newRow("valid, then a refused colour")
            << QByteArray(
                   post + auth +
                   "Content-Length: 39\r\n\r\n{\"minutes\": 3, \"background\": \"nocolour\"}")
            << 400;
        QTest::newRow("unknown route")
            << QByteArray("GET /api/v1/nothing HTTP/1.1\r\nHost: HOST\r\n" + auth + "\r\n") << 404;
        // Without a token an unknown route gets 401, not 404: authentication is decided before
        // routing.
        QTest::newRow("unknown route, no token")
            << QByteArray("GET /api/v1/nothing HTTP/1.1\r\nHost: HOST\r\n\r\n") << 401;
        QTest::newRow("PUT an action")
            << QByteArray("PUT /api/v1/start HTTP/1.1\r\nHost: HOST\r\n" + auth +
                          "Content-Length: 0\r\n\r\n")
            << 405;
        QTest::newRow("GET an action, header token")
            << QByteArray("GET /api/v1/start HTTP/1.1\r\nHost: HOST\r\n" + auth + "\r\n") << 405;
        QTest::newRow("GET an action, cookie")
            << QByteArray(
                   "GET /api/v1/start HTTP/1.1\r\nHost: HOST\r\nCookie: "
                   "fc_token=s3cret-token\r\n\r\n")
            << 405;
        QTest::newRow("POST the state")
            << QByteArray("POST /api/v1/state HTTP/1.1\r\nHost: HOST\r\n" + auth +
                          "Content-Length: 0\r\n\r\n")
            << 405;
        // The events route needs a WebSocket upgrade and answers 426 without one; the same upgrade
        // sent by POST is answered 400.
        QTest::newRow("events without upgrade")
            << QByteArray("GET /api/v1/events HTTP/1.1\r\nHost: HOST\r\n" + auth + "\r\n") << 426;
        QTest::newRow("upgrade by POST")
            << QByteArray("POST /api/v1/events HTTP/1.1\r\nHost: HOST\r\n" + auth +
                          "Upgrade: websocket\r\nConnection: Upgrade\r\nContent-Length: 0\r\n\r\n")
            << 400;
        QTest::newRow("malformed request line") << QByteArray("HELLO\r\n\r\n") << 400;
        QTest::newRow("bad Content-Length")
            << QByteArray(post + auth + "Content-Length: -4\r\n\r\n") << 400;
    }
    // Snapshots the status first; afterwards no call may be recorded and the status must be
    // unchanged. The closing state request shows the server still answers after the refusal.
    void badRequests() {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        Fixture f;
        QVERIFY(f.started);
        const DisplayStatus before = f.target.current;
        const Response r = f.send(raw);
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QVERIFY2(!r.json().value("error").toString().isEmpty(), r.body.constData());
        QCOMPARE(f.target.calls, QStringList());
        QVERIFY(f.target.current == before);
        QCOMPARE(f.request("GET", "/api/v1/state").status, 200);
    }

    // A token in the page query is traded for a 303 back to /, with an HttpOnly, SameSite=Strict
    // cookie and no referrer. After that the cookie alone, among other cookies, opens the page and
    // its assets.
    void pageSetsCookie() {
        Fixture f;
        const Response first = f.send("GET /?token=s3cret-token HTTP/1.1\r\nHost: HOST\r\n\r\n");
        QCOMPARE(first.status, 303);
        QCOMPARE(first.header("location"), QByteArray("/"));
        const QByteArray cookie = first.header("set-cookie");
        QVERIFY2(cookie.startsWith("fc_token=s3cret-token;"), cookie.constData());
        QVERIFY(cookie.contains("HttpOnly"));
        QVERIFY(cookie.contains("SameSite=Strict"));
        QCOMPARE(first.header("referrer-policy"), QByteArray("no-referrer"));

        const QByteArray withCookie =
            "\r\nHost: HOST\r\nCookie: a=b; fc_token=s3cret-token\r\n\r\n";
        const Response page = f.send("GET / HTTP/1.1" + withCookie);
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("content-type").startsWith("text/html"));
        QVERIFY(page.header("content-security-policy").contains("default-src 'none'"));
        QVERIFY(page.body.contains("<html"));
        QCOMPARE(f.send("GET /app.js HTTP/1.1" + withCookie).status, 200);
        QCOMPARE(f.send("GET /app.css HTTP/1.1" + withCookie).status, 200);
        // Without the cookie the page itself is refused with 401.
        QCOMPARE(f.send("GET / HTTP/1.1\r\nHost: HOST\r\n\r\n").status, 401);

        // The page's own buttons: a same-origin POST with the cookie.
        const Response started = f.send(
            "POST /api/v1/open HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\n"
            "Cookie: fc_token=s3cret-token\r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(started.status, 200);
        QCOMPARE(f.target.calls, QStringList{"open"});
    }

    void lockout() {
        auto clock = std::make_shared<fc::services::VirtualClock>();
        fc::services::setClock(clock);
        Fixture f;
        const QHostAddress guesser(QStringLiteral("127.0.0.2"));
        const QByteArray wrong =
            "GET /api/v1/state HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer x\r\n\r\n";
        const QByteArray right =
            "GET /api/v1/state HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer "
            "s3cret-token\r\n\r\n";
        for (int i = 0; i < 9; ++i) QCOMPARE(f.send(wrong, guesser).status, 401);
        QCOMPARE(f.send(right, guesser).status, 200);  // a success forgets the misses
        for (int i = 0; i < 10; ++i) QCOMPARE(f.send(wrong, guesser).status, 401);
        QCOMPARE(f.send(right, guesser).status, 429);
        QCOMPARE(f.send(right).status, 200);  // another address is not held up
        clock->advance(59s);
        QCOMPARE(f.send(right, guesser).status, 429);
        clock->advance(1s);
        QCOMPARE(f.send(right, guesser).status, 200);
    }

    // Requests one after another on one connection, each framed by its length.
    void keepAlive() {
        // Three requests share one socket. The third sees display open, set by the second, so each
        // was framed and answered separately.
        Fixture f;
        auto socket = f.connect();
        const QByteArray one = "GET /api/v1/state HTTP/1.1\r\nHost: " + f.host() +
                               "\r\nAuthorization: Bearer s3cret-token\r\n\r\n";
        const QByteArray post =
            "POST /api/v1/open HTTP/1.1\r\nHost: " + f.host() +
            "\r\nAuthorization: Bearer s3cret-token\r\nContent-Length: 2\r\n\r\n{}";
        socket->write(one);
        QCOMPARE(ReadResponse(*socket).status, 200);
        socket->write(post);
        QCOMPARE(ReadResponse(*socket).status, 200);
        socket->write(one);
        const Response second = ReadResponse(*socket);
        QCOMPARE(second.status, 200);
        QCOMPARE(second.json().value("display").toString(), QStringLiteral("open"));
    }

    // The idle socket sends nothing; the half one declares a 10-byte body but sends one byte. Both
    // must be closed once the 300 ms request timeout passes, with no action recorded.
    void idleAndHalfSentConnectionsClosed() {
        Limits limits;
        limits.requestTimeoutMs = 300;
        Fixture f(limits);
        auto idle = f.connect();
        auto half = f.connect();
        half->write("POST /api/v1/open HTTP/1.1\r\nHost: " + f.host() +
                    "\r\nContent-Length: 10\r\n\r\n{");
        // Meanwhile a whole request is answered at once.
        QCOMPARE(f.request("GET", "/api/v1/state").status, 200);
        QTRY_COMPARE(idle->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(half->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(f.target.calls, QStringList());
    }

    // A crowd of connections, idle or stuck halfway through a request, does not
    // keep the next client out.
    void crowdDoesNotBlockOthers() {
        Fixture f;
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        // Odd sockets send only part of a request head; even ones stay silent.
        for (int i = 0; i < 1000; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, f.server->port());
            if (i % 2) socket->write("GET /api/v1/state HTTP/1.1\r\nHost: ");
            crowd.push_back(std::move(socket));
        }
        // Accepted as the server's turn comes, so waited for with its events running,
        // until it has taken them all: it holds the newest up to its cap and has
        // closed the others. (A flood still arriving would close the next client's
        // connection too, if it came before that client's request was read.)
        const int cap = Limits{}.maxConnections;
        // Counts client sockets the server has not yet closed.
        const auto open = [&crowd] {
            return std::count_if(crowd.begin(), crowd.end(), [](const auto& socket) {
                return socket->state() != QAbstractSocket::UnconnectedState;
            });
        };
        QElapsedTimer settled;
        settled.start();
        qsizetype last = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const qsizetype now = open();
                if (now != last) settled.restart();
                last = now;
                const bool connecting =
                    std::any_of(crowd.begin(), crowd.end(), [](const auto& socket) {
                        return socket->state() == QAbstractSocket::ConnectingState;
                    });
                return !connecting && settled.elapsed() > 500 && f.server->connectionCount() == cap;
            }(),
            60000);
        QElapsedTimer timer;
        timer.start();
        const Response r = f.request("GET", "/api/v1/state");
        QCOMPARE(r.status, 200);
        // The new client must be answered within 3 s even with the cap reached.
        QVERIFY2(timer.elapsed() < 3000, QByteArray::number(timer.elapsed()).constData());
        QVERIFY(f.server->connectionCount() <= cap);
        // Fewer than 1000 still open shows the server closed some of the crowd.
        QTRY_VERIFY(open() < 1000);  // the oldest were closed
    }

    // The first message is the status at connect time. After the target changes, publishStatus
    // pushes a second message with the new values, and closing the client brings the count back to
    // 0.
    void webSocket() {
        Fixture f;
        QWebSocket client;
        QSignalSpy messages(&client, &QWebSocket::textMessageReceived);
        QNetworkRequest request(QUrl("ws://" + f.host() + "/api/v1/events"));
        request.setRawHeader("Authorization", "Bearer s3cret-token");
        client.open(request);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(messages[0][0].toString().toUtf8())
                     .object()
                     .value("display")
                     .toString(),
                 QStringLiteral("closed"));
        QCOMPARE(f.server->webSocketCount(), 1);
        f.target.current.open = true;
        f.target.current.shown = QStringLiteral("04:59");
        f.server->publishStatus();
        QTRY_COMPARE(messages.size(), 2);
        const QJsonObject pushed =
            QJsonDocument::fromJson(messages[1][0].toString().toUtf8()).object();
        QCOMPARE(pushed.value("display").toString(), QStringLiteral("open"));
        QCOMPARE(pushed.value("shown").toString(), QStringLiteral("04:59"));
        client.close();
        QTRY_COMPARE(f.server->webSocketCount(), 0);
    }

    void webSocketRefused_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("status");
        // Refused upgrades: 401 without or with a wrong token, 403 for a foreign origin, and 404
        // on a path other than events.
        QTest::newRow("no token") << QByteArray("/api/v1/events") << QByteArray() << QByteArray()
                                  << 401;
        QTest::newRow("wrong token")
            << QByteArray("/api/v1/events") << QByteArray("x") << QByteArray() << 401;
        QTest::newRow("foreign origin")
            << QByteArray("/api/v1/events") << QByteArray("s3cret-token")
            << QByteArray("http://evil.example") << 403;
        QTest::newRow("other path")
            << QByteArray("/api/v1/state") << QByteArray("s3cret-token") << QByteArray() << 404;
    }
    void webSocketRefused() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, origin);
        QFETCH(int, status);
        Fixture f;
        QByteArray raw = "GET " + path +
                         " HTTP/1.1\r\nHost: HOST\r\nUpgrade: websocket\r\n"
                         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         "Sec-WebSocket-Version: 13\r\n";
        if (!token.isEmpty()) raw += "Authorization: Bearer " + token + "\r\n";
        if (!origin.isEmpty()) raw += "Origin: " + origin + "\r\n";
        const Response r = f.send(raw + "\r\n");
        QCOMPARE(r.status, status);
        // Gives the server time to finish before checking that no WebSocket was counted.
        QTest::qWait(50);
        QCOMPARE(f.server->webSocketCount(), 0);
    }

    // With the cap set to 2, each client waits until counted. The third gets an error and no
    // connection, and the count stays 2.
    void webSocketCap() {
        Limits limits;
        limits.maxWebSockets = 2;
        Fixture f(limits);
        std::vector<std::unique_ptr<QWebSocket>> clients;
        QNetworkRequest request(QUrl("ws://" + f.host() + "/api/v1/events?token=s3cret-token"));
        for (int i = 0; i < 2; ++i) {
            clients.push_back(std::make_unique<QWebSocket>());
            clients.back()->open(request);
            QTRY_COMPARE(f.server->webSocketCount(), i + 1);
        }
        QWebSocket third;
        QSignalSpy errors(&third, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        third.open(request);
        QTRY_VERIFY(errors.size() > 0);
        QVERIFY(third.state() != QAbstractSocket::ConnectedState);
        QCOMPARE(f.server->webSocketCount(), 2);
    }

    // The printed URL points at the page with the token in the query, and that exact URL gets the
    // 303 cookie redirect.
    void printedUrl() {
        Fixture f;
        QCOMPARE(f.server->pageUrl(),
                 "http://" + QString::fromLatin1(f.host()) + "/?token=s3cret-token");
        QCOMPARE(f.send("GET /?token=s3cret-token HTTP/1.1\r\nHost: HOST\r\n\r\n").status, 303);
    }
};

QTEST_GUILESS_MAIN(RemoteTest)
#include "test_remote.moc"
