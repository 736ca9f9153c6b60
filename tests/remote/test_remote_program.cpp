// The remote control in the program: its options on the command line, and the
// real program driven over HTTP and the event WebSocket on loopback.
#include "cli/options.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <set>

using namespace fc;

namespace {

// The inodes of the sockets process `pid` listens on for TCP, from /proc.
std::set<QByteArray> ListeningSockets(qint64 pid) {
    std::set<QByteArray> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n').mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[3] == "0A") listening.insert(fields[9]);  // LISTEN
        }
    }
    std::set<QByteArray> mine;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
        const auto m = socket.match(QFileInfo(target).fileName());
        if (m.hasMatch() && listening.count(m.captured(1).toLatin1())) {
            mine.insert(m.captured(1).toLatin1());
        }
    }
    return mine;
}

// The real program on the offscreen platform, ended when this goes.
struct Program {
    explicit Program(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(FC_PROGRAM), arguments);
    }
    ~Program() {
        process.kill();
        process.waitForFinished(5000);
    }
    // The port from the address printed on standard error, 0 until it comes.
    quint16 port() {
        err += process.readAllStandardError();
        static const QRegularExpression url(
            QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/\\?token="));
        const auto m = url.match(QString::fromUtf8(err));
        return m.hasMatch() ? static_cast<quint16>(m.captured(1).toUInt()) : 0;
    }
    QProcess process;
    QByteArray err;
};

struct Reply {
    int status = 0;
    QJsonObject json;
};

// One request on a fresh connection; the answer's status and JSON body.
Reply Call(quint16 port, const QByteArray& method, const QByteArray& path,
           const QByteArray& token = "test-token-0123456789", const QByteArray& body = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray data;
    while (socket.waitForReadyRead(5000)) {
        data += socket.readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0) continue;
        static const QRegularExpression lengthHeader(QStringLiteral("(?i)content-length: *(\\d+)"));
        const auto m = lengthHeader.match(QString::fromLatin1(data.left(end)));
        const qsizetype length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        if (data.size() >= end + 4 + length) {
            return {data.mid(9, 3).toInt(),
                    QJsonDocument::fromJson(data.mid(end + 4, length)).object()};
        }
    }
    return {};
}

}  // namespace

class RemoteProgramTest : public QObject {
    Q_OBJECT

private slots:
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("address");  // empty: no remote control
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("none") << QStringList{"--minutes", "3"} << "" << 0 << QByteArray()
                              << QStringList();
        QTest::newRow("port alone") << QStringList{"--remote", "8080"} << "127.0.0.1" << 8080
                                    << QByteArray() << QStringList();
        QTest::newRow("address and port") << QStringList{"--remote", "0.0.0.0:9000"} << "0.0.0.0"
                                          << 9000 << QByteArray() << QStringList();
        QTest::newRow("IPv6") << QStringList{"--remote", "[::1]:9000"} << "::1" << 9000
                              << QByteArray() << QStringList();
        QTest::newRow("any free port")
            << QStringList{"--remote", "0"} << "127.0.0.1" << 0 << QByteArray() << QStringList();
        QTest::newRow("token and hosts, any order")
            << QStringList{"--remote-token", "Ab-1_x~!", "--remote-host", "stage.local",
                           "--remote",       "1",        "--remote-host", "pi"}
            << "127.0.0.1" << 1 << QByteArray("Ab-1_x~!") << QStringList{"stage.local", "pi"};
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QByteArray, token);
        QFETCH(QStringList, hosts);
        const cli::Outcome outcome = cli::ParseArguments(QStringList{"fc"} + arguments);
        QVERIFY2(outcome.run, qPrintable(outcome.error));
        QCOMPARE(outcome.run->remote.has_value(), !address.isEmpty());
        if (address.isEmpty()) return;
        QCOMPARE(outcome.run->remote->address, address);
        QCOMPARE(outcome.run->remote->port, port);
        QCOMPARE(outcome.run->remote->token, token);
        QCOMPARE(outcome.run->remote->hosts, hosts);
    }

    void tokenFile() {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("  from-a-file-123 \nsecond line\n");
        file.close();
        const cli::Outcome outcome =
            cli::ParseArguments({"fc", "--remote", "5000", "--remote-token-file", file.fileName()});
        QVERIFY2(outcome.run, qPrintable(outcome.error));
        QCOMPARE(outcome.run->remote->token, QByteArray("from-a-file-123"));
    }

    void badOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("names");  // what the message must name
        QTest::newRow("no value") << QStringList{"--remote"} << "--remote";
        QTest::newRow("port too large") << QStringList{"--remote", "70000"} << "70000";
        QTest::newRow("not a port") << QStringList{"--remote", "http"} << "http";
        QTest::newRow("a name, not an address")
            << QStringList{"--remote", "stage.local:80"} << "stage.local";
        QTest::newRow("IPv6 without brackets") << QStringList{"--remote", "::1:80"} << "::1";
        QTest::newRow("IPv4 in brackets")
            << QStringList{"--remote", "[127.0.0.1]:80"} << "127.0.0.1";
        QTest::newRow("no port after the address")
            << QStringList{"--remote", "127.0.0.1:"} << "--remote";
        QTest::newRow("token with a space")
            << QStringList{"--remote", "1", "--remote-token", "a b"} << "--remote-token";
        QTest::newRow("token with a semicolon")
            << QStringList{"--remote", "1", "--remote-token", "a;b"} << "--remote-token";
        QTest::newRow("token without --remote")
            << QStringList{"--remote-token", "abc"} << "--remote";
        QTest::newRow("host without --remote")
            << QStringList{"--remote-host", "a.local"} << "--remote";
        QTest::newRow("two tokens")
            << QStringList{"--remote", "1", "--remote-token", "a", "--remote-token-file",
                           "/dev/null"}
            << "--remote-token-file";
        QTest::newRow("missing token file")
            << QStringList{"--remote", "1", "--remote-token-file", "/nonexistent/token"}
            << "/nonexistent/token";
        QTest::newRow("empty token file")
            << QStringList{"--remote", "1", "--remote-token-file", "/dev/null"}
            << "--remote-token-file";
        QTest::newRow("bad host name")
            << QStringList{"--remote", "1", "--remote-host", "evil/x"} << "evil/x";
    }
    void badOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, names);
        const cli::Outcome outcome = cli::ParseArguments(QStringList{"fc"} + arguments);
        QVERIFY(!outcome.run);
        QCOMPARE(outcome.exitStatus, cli::kUsageError);
        QVERIFY2(outcome.error.contains(names), qPrintable(outcome.error));
        QVERIFY(!outcome.error.contains(u'\n'));
    }

    // No option, no listening socket; the check itself finds the one --remote opens.
    void listensOnlyWhenAsked() {
#ifndef Q_OS_LINUX
        QSKIP("reads the sockets from /proc");
#endif
        Program plain({});
        Program remote({"--remote", "0", "--remote-token", "test-token-0123456789"});
        QVERIFY(plain.process.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(remote.port() != 0, 20000);
        // The plain one has had as long to come up; its windows are there by now.
        QTest::qWait(500);
        QCOMPARE(plain.process.state(), QProcess::Running);
        QCOMPARE(ListeningSockets(plain.process.processId()).size(), size_t{0});
        QCOMPARE(ListeningSockets(remote.process.processId()).size(), size_t{1});
    }

    void portTaken() {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        Program program({"--remote", "127.0.0.1:" + QString::number(taken.serverPort())});
        QVERIFY(program.process.waitForFinished(20000));
        QCOMPARE(program.process.exitCode(), 1);
        const QString err = QString::fromUtf8(program.process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("遥控无法在 127.0.0.1 端口")), qPrintable(err));
    }

    // The program's own actions, through the API, seen in its status and pushed
    // over the WebSocket as the run goes.
    void drivesTheDisplay() {
        Program program({"--remote", "0", "--remote-token", "test-token-0123456789", "--seconds",
                         "2", "--title", "年会"});
        QTRY_VERIFY_WITH_TIMEOUT(program.port() != 0, 20000);
        const quint16 port = program.port();

        Reply r = Call(port, "GET", "/api/v1/state");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("display").toString(), QStringLiteral("closed"));
        QCOMPARE(r.json.value("shown").toString(), QStringLiteral("00:02"));
        QCOMPARE(r.json.value("title").toString(), QStringLiteral("年会"));
        QCOMPARE(Call(port, "GET", "/api/v1/state", "wrong").status, 401);
        // Start does nothing while the display is closed, as F2 does.
        QCOMPARE(Call(port, "POST", "/api/v1/start").json.value("state").toString(),
                 QStringLiteral("ready"));

        QWebSocket events;
        QSignalSpy pushed(&events, &QWebSocket::textMessageReceived);
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
        request.setRawHeader("Authorization", "Bearer test-token-0123456789");
        events.open(request);
        QTRY_VERIFY_WITH_TIMEOUT(pushed.size() >= 1, 10000);

        QCOMPARE(Call(port, "POST", "/api/v1/open", "test-token-0123456789",
                      R"({"seconds": 3, "title": "发布会"})")
                     .status,
                 200);
        QTRY_COMPARE_WITH_TIMEOUT(
            Call(port, "GET", "/api/v1/state").json.value("display").toString(),
            QStringLiteral("open"), 10000);
        r = Call(port, "GET", "/api/v1/state");
        QCOMPARE(r.json.value("shown").toString(), QStringLiteral("00:03"));
        QCOMPARE(r.json.value("title").toString(), QStringLiteral("发布会"));
        // Settings cannot change under an open display.
        QCOMPARE(
            Call(port, "POST", "/api/v1/open", "test-token-0123456789", R"({"seconds": 5})").status,
            409);

        r = Call(port, "POST", "/api/v1/start");
        QCOMPARE(r.json.value("state").toString(), QStringLiteral("running"));
        QVERIFY(r.json.value("remaining_ms").toInteger() <= 3000);
        QVERIFY(r.json.value("remaining_ms").toInteger() > 2000);
        QTRY_COMPARE_WITH_TIMEOUT(Call(port, "GET", "/api/v1/state").json.value("state").toString(),
                                  QStringLiteral("ended"), 10000);
        QCOMPARE(Call(port, "GET", "/api/v1/state").json.value("shown").toString(),
                 QStringLiteral("时间到"));

        // Each value of the run was pushed, in order, the end too.
        const auto lastPushed = [&pushed] {
            return QJsonDocument::fromJson(pushed.last()[0].toString().toUtf8())
                .object()
                .value("shown")
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastPushed(), QStringLiteral("时间到"), 5000);
        QStringList shown;
        for (const QList<QVariant>& message : pushed) {
            const QString text = QJsonDocument::fromJson(message[0].toString().toUtf8())
                                     .object()
                                     .value("shown")
                                     .toString();
            if (shown.isEmpty() || shown.last() != text) shown << text;
        }
        const QStringList run{"00:03", "00:02", "00:01", "00:00", "时间到"};
        QVERIFY2(shown.mid(shown.indexOf("00:03")) == run, qPrintable(shown.join(' ')));

        r = Call(port, "POST", "/api/v1/reset");
        QCOMPARE(r.json.value("state").toString(), QStringLiteral("ready"));
        QCOMPARE(r.json.value("shown").toString(), QStringLiteral("00:03"));
        r = Call(port, "GET", "/api/v1/close?token=test-token-0123456789", "");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("display").toString(), QStringLiteral("closed"));
        QCOMPARE(program.process.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(RemoteProgramTest)
#include "test_remote_program.moc"
