#pragma once

#include "display/rules/status.h"
#include "remote/access.h"
#include "remote/guard.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QWebSocket>

#include <memory>
#include <optional>
#include <vector>

namespace fc::remote {

// Settings as the command line names them (without the dashes), each with its
// text as it would be typed there: {"minutes", "5"}, {"scroll", "true"}.
using SettingValues = QList<QPair<QString, QString>>;

// What the remote control acts on: the program's own actions, never copies of them.
class RemoteTarget {
public:
    virtual ~RemoteTarget() = default;
    virtual display::DisplayStatus status() const = 0;
    // Writes every setting, or none when one is refused (its message returned),
    // then opens the display.
    virtual QString open(const SettingValues& settings) = 0;
    virtual void start() = 0;
    virtual void reset() = 0;
    virtual void close() = 0;
    // F4: pauses a run going on, or carries a paused one on.
    virtual void pause() = 0;
};

struct RemoteOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;   // 0: any free port
    QByteArray token;   // empty: a fresh random one
    QStringList hosts;  // further names the Host header may carry
    Limits limits;
};

QJsonObject StatusJson(const display::DisplayStatus& status);

// The HTTP API, the operator page and the event WebSocket.
class RemoteServer final : public QAbstractHttpServer {
    Q_OBJECT

public:
    RemoteServer(RemoteTarget& target, RemoteOptions options, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Starts listening; false with `error` set when the address cannot be had.
    bool start(QString* error);
    quint16 port() const;
    QByteArray token() const { return options_.token; }
    // The operator page with the token, as printed for the user.
    QString pageUrl() const;

    // Tells every WebSocket client the status; called on each change of it.
    void publishStatus();

    int webSocketCount() const { return static_cast<int>(sockets_.size()); }
    int connectionCount() const { return tcp_ ? tcp_->connectionCount() : 0; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };
    Reply route(const QHttpServerRequest& request, const RequestHead& head);
    Reply action(const QByteArray& name, const QByteArray& body);
    Reply statusReply() const;
    std::optional<Refusal> checkUpgrade(const RequestHead& head);
    void acceptWebSockets();
    void dropWebSocket(QWebSocket* socket);

    RemoteTarget& target_;
    RemoteOptions options_;
    std::optional<Access> access_;
    QPointer<GuardedTcpServer> tcp_;
    std::vector<std::unique_ptr<QWebSocket>> sockets_;
};

}  // namespace fc::remote
