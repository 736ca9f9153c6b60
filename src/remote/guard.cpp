/*
 * Frames each HTTP/1.1 request on a connection before the HTTP server reads it, and closes
 * connections that break the limits. GuardedTcpServer wraps every accepted socket in a
 * ConnectionGuard and keeps the guards in a least-recently-used list, evicting the front at the
 * cap; a guard moves to the back each time a whole request has passed. The guard peeks at arriving
 * bytes, collects the head up to the blank line, skips the announced body and restarts its
 * deadline for each request. A refusal writes a JSON error and closes; an admitted WebSocket
 * upgrade releases the guard, so that connection is no longer watched.
 */
#include "remote/guard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <utility>

namespace fc::remote {

namespace {

// Names for the statuses the refusals use; any other code goes out with the phrase "Error".
QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 421:
            return "Misdirected Request";
        case 426:
            return "Upgrade Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

}  // namespace

// Content-Length is the size of the compact JSON body, e.g. {"error":"malformed request"}, and
// Connection: close tells the client that nothing more follows on this connection.
QByteArray RefusalResponse(const Refusal& refusal) {
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(refusal.error)}})
            .toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(refusal.status) + ' ' + ReasonPhrase(refusal.status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

GuardedTcpServer::GuardedTcpServer(Limits limits, UpgradeCheck checkUpgrade, QObject* parent)
    : QTcpServer(parent), limits_(limits), checkUpgrade_(std::move(checkUpgrade)) {}

GuardedTcpServer::~GuardedTcpServer() {
    // The sockets, and their guards, outlive this part of the destruction.
    const std::list<ConnectionGuard*> guards = std::exchange(lru_, {});
    for (ConnectionGuard* guard : guards) guard->release();
}

void GuardedTcpServer::incomingConnection(qintptr handle) {
    auto* socket = new QTcpSocket(this);  // the HTTP server deletes it once disconnected
    // A descriptor that cannot be adopted is dropped before any guard is made for it.
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // release() takes the guard off lru_ through forget(), so each pass shrinks the list by one;
    // abort() comes after, so its disconnected signal finds nothing left to remove. With the
    // default cap of 128, the 129th connection closes the one idle longest.
    while (static_cast<int>(lru_.size()) >= limits_.maxConnections) {
        ConnectionGuard* oldest = lru_.front();
        oldest->release();
        oldest->socket()->abort();
    }
    lru_.push_back(new ConnectionGuard(this, socket));
    addPendingConnection(socket);
}

void GuardedTcpServer::forget(ConnectionGuard* guard) { lru_.remove(guard); }

// Called when a request has passed whole, making this guard the most recently used.
void GuardedTcpServer::touch(ConnectionGuard* guard) {
    lru_.remove(guard);
    lru_.push_back(guard);
}

// Parented to the socket, so it is deleted with it, and its destructor then takes it off the
// server's list.
ConnectionGuard::ConnectionGuard(GuardedTcpServer* server, QTcpSocket* socket)
    : QObject(socket), server_(server), socket_(socket) {
    // Connected before the HTTP server connects its own reader, so this looks at
    // each arrival first.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    // release() may run several times (here, on timeout, on refusal, in the destructor); after the
    // first, server_ is null and it only stops the timer again.
    connect(socket, &QTcpSocket::disconnected, this, &ConnectionGuard::release);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        release();
        socket_->abort();
    });
    deadline_.start(server_->limits_.requestTimeoutMs);
}

ConnectionGuard::~ConnectionGuard() { release(); }

void ConnectionGuard::release() {
    if (server_) server_->forget(this);
    server_ = nullptr;
    done_ = true;
    deadline_.stop();
}

void ConnectionGuard::onReadyRead() {
    if (refused_) {
        // What still comes is dropped before the HTTP server's reader sees it.
        socket_->readAll();
        return;
    }
    if (done_) return;
    // peek() copies without consuming, so the HTTP server's reader still gets every byte.
    const QByteArray arrived = socket_->peek(socket_->bytesAvailable());
    feed(arrived);
    // done_ still false means server_ is still set. A client that keeps sending requests but reads
    // no answers has them pile up in the write buffer; past maxUnsent (1 MiB by default) it is
    // dropped.
    if (!done_ && socket_->bytesToWrite() > server_->limits_.maxUnsent) {
        release();
        socket_->abort();
    }
}

void ConnectionGuard::feed(QByteArrayView data) {
    const Limits& limits = server_->limits_;
    while (!data.isEmpty() && !done_) {
        if (inBody_) {
            // Body bytes are only counted: with Content-Length 100 arriving as 60 then 50, the
            // first read leaves bodyLeft_ at 40, and the last 10 of the second are framed as the
            // next head.
            const qint64 take = std::min<qint64>(bodyLeft_, data.size());
            bodyLeft_ -= take;
            data = data.sliced(take);
            if (bodyLeft_ == 0) {
                inBody_ = false;
                server_->touch(this);
                deadline_.start(limits.requestTimeoutMs);
            }
            continue;
        }
        // Up to the blank line that ends the head, found even when split between reads.
        const qsizetype before = head_.size();
        head_.append(data);
        // Starting three bytes before the old end finds a terminator split across reads, e.g.
        // "\r\n\r" in one and "\n" in the next.
        const qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        if (end < 0) {
            if (head_.size() > limits.maxHead) refuse({431, "request head too large"});
            return;
        }
        // The bytes of this read that belong to the head: with 10 held and the terminator at 12,
        // used is 12 + 4 - 10 = 6, and what follows stays in data for the body or the next
        // request.
        const qsizetype used = end + 4 - before;
        head_.truncate(end + 4);
        data = data.sliced(used);
        if (head_.size() > limits.maxHead) {
            refuse({431, "request head too large"});
            return;
        }
        // A false result has already set done_, through refuse() or release().
        if (!endOfHead()) return;
        head_.clear();
        if (bodyLeft_ > 0) {
            inBody_ = true;
        } else {
            server_->touch(this);
            deadline_.start(limits.requestTimeoutMs);
        }
    }
}

// Reads the head just completed; false when the request was refused or handed on.
bool ConnectionGuard::endOfHead() {
    // Drops the four bytes of the blank line; splitting on \n and trimming each line also strips
    // the \r.
    const QList<QByteArray> lines = head_.left(head_.size() - 4).split('\n');
    RequestHead head;
    head.peer = socket_->peerAddress();
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // E.g. "GET /api/v1/state HTTP/1.1" splits into exactly three parts; a doubled space yields an
    // empty fourth part and is refused.
    if (requestLine.size() != 3) {
        refuse({400, "malformed request"});
        return false;
    }
    head.method = requestLine[0];
    head.url = QUrl::fromEncoded(requestLine[1]);
    bool chunked = false;
    bodyLeft_ = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A missing colon, or one at the start (an empty name), is refused.
        if (colon <= 0) {
            refuse({400, "malformed header"});
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        head.headers.append({name, value});
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                refuse({400, "malformed Content-Length"});
                return false;
            }
            if (length > server_->limits_.maxBody) {
                refuse({413, "body larger than 64 KiB"});
                return false;
            }
            // When Content-Length repeats, the last value counts.
            bodyLeft_ = length;
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding header marks the body as chunked, whatever its value.
            chunked = true;
        }
    }
    // Bodies are counted by their length; a chunked one could not be bounded here.
    if (chunked) {
        refuse({411, "send the body with a Content-Length"});
        return false;
    }
    if (IsWebSocketUpgrade(head)) {
        if (bodyLeft_ > 0 || head.method != "GET") {
            refuse({400, "an upgrade carries no body"});
            return false;
        }
        // The server's check (token, route, origin, listener count); a refusal is written while
        // the guard still holds the connection.
        if (const auto refusal = server_->checkUpgrade_(head)) {
            refuse(*refusal);
            return false;
        }
        // From here the WebSocket server owns the connection and its limits.
        release();
        return false;
    }
    // A plain request: feed() then skips its body and the HTTP server answers it.
    return true;
}

void ConnectionGuard::refuse(const Refusal& refusal) {
    release();
    refused_ = true;
    // Taken out of the socket before the HTTP server's reader runs, and the
    // connection closed once the answer is out.
    socket_->readAll();
    socket_->write(RefusalResponse(refusal));
    // disconnectFromHost() closes only once the written answer has gone out.
    socket_->disconnectFromHost();
}

}  // namespace fc::remote
