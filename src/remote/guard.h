#pragma once

#include "remote/access.h"

#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <list>
#include <optional>

class QTcpSocket;

namespace fc::remote {

struct Limits {
    int maxConnections = 128;      // plain HTTP connections; the least recently used goes
    int maxWebSockets = 64;        // room for a stage's worth of screens, phones and button boxes
    int requestTimeoutMs = 10000;  // each request must arrive whole within this
    qint64 maxBody = 64 * 1024;
    qint64 maxHead = 8 * 1024;
    qint64 maxUnsent = 1024 * 1024;  // a client that stops reading is dropped
};

// A raw HTTP/1.1 response carrying {"error": ...}, closing the connection.
QByteArray RefusalResponse(const Refusal& refusal);

class ConnectionGuard;

// The listening socket in front of the HTTP server. It frames every request as it
// arrives (reading ahead without taking the bytes, so the server parses them as
// usual) and closes a connection whose request is too large, too slow, or an
// upgrade that `checkUpgrade` refuses. At the connection cap the least recently
// used connection is closed, so a crowd of idle or half-sent requests cannot keep
// anyone else out.
class GuardedTcpServer final : public QTcpServer {
    Q_OBJECT

public:
    using UpgradeCheck = std::function<std::optional<Refusal>(const RequestHead&)>;

    GuardedTcpServer(Limits limits, UpgradeCheck checkUpgrade, QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    int connectionCount() const { return static_cast<int>(lru_.size()); }

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class ConnectionGuard;
    void forget(ConnectionGuard* guard);
    void touch(ConnectionGuard* guard);

    Limits limits_;
    UpgradeCheck checkUpgrade_;
    std::list<ConnectionGuard*> lru_;  // least recently used first; children of their sockets
};

class ConnectionGuard final : public QObject {
    Q_OBJECT

public:
    ConnectionGuard(GuardedTcpServer* server, QTcpSocket* socket);
    ~ConnectionGuard() override;

    QTcpSocket* socket() const { return socket_; }
    void release();  // no longer watched (closed or handed to the WebSocket server)

private:
    void onReadyRead();
    void feed(QByteArrayView data);
    bool endOfHead();
    void refuse(const Refusal& refusal);

    GuardedTcpServer* server_;
    QTcpSocket* socket_;
    QTimer deadline_;
    QByteArray head_;
    qint64 bodyLeft_ = 0;
    bool inBody_ = false;
    bool refused_ = false;
    bool done_ = false;  // refused, upgraded or evicted: nothing more is looked at
};

}  // namespace fc::remote
