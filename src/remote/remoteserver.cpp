/*
 * Serves the operator page, its script and style, a JSON control API and a WebSocket of status
 * events, all behind the token checks of Access and the framing of GuardedTcpServer. handleRequest
 * turns Qt's request into a RequestHead; route admits it, dispatches on path and method and, for
 * an action, calls the RemoteTarget and answers with the status that follows. WebSocket upgrades
 * are judged by checkUpgrade while the guard still holds the connection, then accepted, sent the
 * status once and kept up to date by publishStatus. Until start() has succeeded and Access exists,
 * every request gets 503.
 */
#include "remote/remoteserver.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpSocket>

#include <cmath>

namespace fc::remote {

namespace {

// sizeof kApi - 1 is its 8 characters, cut off the path in route to leave the action name.
constexpr char kApi[] = "/api/v1/";

// E.g. "not listening" becomes {"error":"not listening"}.
QByteArray ErrorBody(const QByteArray& error) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(error)}})
        .toJson(QJsonDocument::Compact);
}

// Turns Qt's method back into text so Access and route compare plain bytes; an unlisted method
// becomes "UNKNOWN", which no route accepts.
QByteArray MethodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

// The page's files, from the program's resources.
QByteArray PageFile(const QString& name) {
    // A file that cannot be opened yields an empty body.
    QFile file(QStringLiteral(":/remote/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How a setting's JSON value is checked and turned into its command-line text.
enum class Kind { Integer, Text, Flag, TextList };
struct SettingKey {
    const char* name;
    Kind kind;
};
// Every key a JSON body may carry; anything else is refused as an unknown setting. The names are
// distinct, so the lookup below finds at most one.
constexpr SettingKey kSettingKeys[] = {
    {"minutes", Kind::Integer},    {"seconds", Kind::Integer}, {"flash", Kind::Integer},
    {"text-color", Kind::Text},    {"background", Kind::Text}, {"title", Kind::Text},
    {"title-size", Kind::Integer}, {"scroll", Kind::Flag},     {"overtime", Kind::Flag},
    {"warning", Kind::TextList},   {"until", Kind::Text},      {"screen", Kind::Text},
    {"sound", Kind::Flag},
};

// The JSON body of an open, as the texts the command line would carry; an error
// text when it is not an object of known settings with fitting types.
std::optional<SettingValues> ParseSettings(const QByteArray& body, QByteArray* error) {
    SettingValues values;
    // An empty or all-whitespace body means an open with no settings.
    if (body.trimmed().isEmpty()) return values;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = "malformed JSON: " + parseError.errorString().toUtf8();
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = "the body must be a JSON object";
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // The first key that fails ends the parse, with error set and no values returned.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const SettingKey* key = nullptr;
        for (const SettingKey& known : kSettingKeys) {
            if (it.key() == QLatin1String(known.name)) key = &known;
        }
        if (key == nullptr) {
            *error = "unknown setting: " + it.key().toUtf8();
            return std::nullopt;
        }
        const QJsonValue value = it.value();
        QString text;
        switch (key->kind) {
            case Kind::Integer:
                // A number must be whole; a string is taken as typed into the box.
                if (value.isDouble() && std::isfinite(value.toDouble()) &&
                    std::trunc(value.toDouble()) == value.toDouble() &&
                    std::abs(value.toDouble()) < 1e15) {
                    // 5 and 5.0 both give "5"; 5.5 or a number of 1e15 or more is refused, which
                    // also keeps the cast within qint64. A string such as "05" is passed on
                    // unchanged.
                    text = QString::number(static_cast<qint64>(value.toDouble()));
                } else if (value.isString()) {
                    text = value.toString();
                } else {
                    *error = it.key().toUtf8() + " must be a whole number";
                    return std::nullopt;
                }
                break;
            case Kind::Text:
                if (!value.isString()) {
                    *error = it.key().toUtf8() + " must be a string";
                    return std::nullopt;
                }
                text = value.toString();
                break;
            case Kind::TextList:
                // One warning as a string, or several as an array of strings, each
                // handed on as the command line's repeated option would be.
                if (value.isString()) {
                    text = value.toString();
                    break;
                }
                if (value.isArray()) {
                    // Every item is checked before any is added; ["5:00", "1:00"] adds two pairs
                    // named "warning", and an empty array adds none.
                    const QJsonArray list = value.toArray();
                    for (const QJsonValue& item : list) {
                        if (!item.isString()) {
                            *error = it.key().toUtf8() + " must be a string or a list of strings";
                            return std::nullopt;
                        }
                    }
                    for (const QJsonValue& item : list) values.append({it.key(), item.toString()});
                    // Skips the single append below, which the list has already done for each
                    // item.
                    continue;
                }
                *error = it.key().toUtf8() + " must be a string or a list of strings";
                return std::nullopt;
            case Kind::Flag:
                if (!value.isBool()) {
                    *error = it.key().toUtf8() + " must be true or false";
                    return std::nullopt;
                }
                // Booleans become the texts "true" and "false".
                text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
                break;
        }
        values.append({it.key(), text});
    }
    return values;
}

}  // namespace

// The status as JSON: display "open" or "closed", the state's name, remaining_ms, the start time
// as minutes and seconds, the title and shown. The same shape goes to GET /api/v1/state, to each
// action's answer and to every event.
QJsonObject StatusJson(const display::DisplayStatus& status) {
    return QJsonObject{
        {QStringLiteral("display"),
         status.open ? QStringLiteral("open") : QStringLiteral("closed")},
        {QStringLiteral("state"), display::StateName(status.state)},
        {QStringLiteral("remaining_ms"), static_cast<qint64>(status.remainingMs)},
        {QStringLiteral("start"), QJsonObject{{QStringLiteral("minutes"), status.startMinutes},
                                              {QStringLiteral("seconds"), status.startSeconds}}},
        {QStringLiteral("title"), status.title},
        {QStringLiteral("shown"), status.shown},
    };
}

RemoteServer::RemoteServer(RemoteTarget& target, RemoteOptions options, QObject* parent)
    : QAbstractHttpServer(parent), target_(target), options_(std::move(options)) {
    // An empty token is replaced here, so Access and pageUrl always get one.
    if (options_.token.isEmpty()) options_.token = NewToken();
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
            &RemoteServer::acceptWebSockets);
}

RemoteServer::~RemoteServer() {
    // Deleted here and now: a socket's disconnected signal must not reach a server
    // on its way out, which would hand the socket to a deleteLater() no event loop
    // may ever run.
    for (const auto& socket : sockets_) socket->disconnect(this);
    sockets_.clear();
}

bool RemoteServer::start(QString* error) {
    // The guard calls back into checkUpgrade, so upgrades are judged by this server's Access while
    // the guard holds the connection.
    auto tcp = std::make_unique<GuardedTcpServer>(
        options_.limits, [this](const RequestHead& head) { return checkUpgrade(head); }, this);
    // On failure the unique_ptr deletes the guard and access_ stays empty.
    if (!tcp->listen(options_.address, options_.port)) {
        *error = tcp->errorString();
        return false;
    }
    // Built after listen() so a requested port of 0 is already the real one the Host header must
    // carry.
    access_.emplace(options_.token, options_.address, tcp->serverPort(), options_.hosts);
    tcp_ = tcp.release();  // a child of this server from here
    // From here the HTTP server reads the connections the guard has let through.
    bind(tcp_);
    return true;
}

// 0 before start() or once the guard is gone, which the QPointer shows.
quint16 RemoteServer::port() const { return tcp_ ? tcp_->serverPort() : 0; }

QString RemoteServer::pageUrl() const {
    const QHostAddress& address = options_.address;
    QString host;
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6) {
        host = QStringLiteral("127.0.0.1");
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        host = u'[' + address.toString() + u']';
    } else {
        host = address.toString();
    }
    return QStringLiteral("http://%1:%2/?token=%3")
        .arg(host)
        .arg(port())
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(options_.token))));
}

std::optional<Refusal> RemoteServer::checkUpgrade(const RequestHead& head) {
    // Lockout, Host and token first, so a wrong token counts against the peer here too; where the
    // token came from is not needed.
    if (auto refusal = access_->admit(head, nullptr)) return refusal;
    if (head.url.path() != QLatin1String("/api/v1/events")) return Refusal{404, "no such route"};
    if (!access_->originAllowed(head)) return Refusal{403, "foreign origin"};
    // Counts the listeners already accepted; at 64 by default, the next gets 503.
    if (webSocketCount() >= options_.limits.maxWebSockets) {
        return Refusal{503, "too many event listeners"};
    }
    return std::nullopt;
}

void RemoteServer::acceptWebSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        // A null entry is skipped and the loop goes on with the next pending one.
        if (!socket) continue;
        // The page sends nothing; anything large is refused by the socket itself.
        socket->setMaxAllowedIncomingFrameSize(1024);
        socket->setMaxAllowedIncomingMessageSize(1024);
        QWebSocket* raw = socket.get();
        // Each listener is forgotten and deleted when it disconnects.
        connect(raw, &QWebSocket::disconnected, this, [this, raw] { dropWebSocket(raw); });
        // Each new listener gets the current status at once instead of waiting for the next
        // change.
        raw->sendTextMessage(QString::fromUtf8(
            QJsonDocument(StatusJson(target_.status())).toJson(QJsonDocument::Compact)));
        sockets_.push_back(std::move(socket));
    }
}

void RemoteServer::dropWebSocket(QWebSocket* socket) {
    // An unknown pointer, e.g. one already dropped, is ignored.
    for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
        if (it->get() == socket) {
            // Still inside one of its own signals: deleted once that returns.
            it->release()->deleteLater();
            sockets_.erase(it);
            return;
        }
    }
}

void RemoteServer::publishStatus() {
    if (sockets_.empty()) return;
    // The message is built once for all listeners.
    const QString message = QString::fromUtf8(
        QJsonDocument(StatusJson(target_.status())).toJson(QJsonDocument::Compact));
    std::vector<QWebSocket*> stalled;
    for (const auto& socket : sockets_) {
        // A listener that stopped reading is let go rather than buffered for.
        if (socket->bytesToWrite() > options_.limits.maxUnsent) {
            stalled.push_back(socket.get());
            continue;
        }
        socket->sendTextMessage(message);
    }
    // Aborted after the loop: abort() emits disconnected, whose dropWebSocket erases from
    // sockets_, which must not happen while it is being walked.
    for (QWebSocket* socket : stalled) socket->abort();
}

bool RemoteServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    RequestHead head;
    head.method = MethodName(request.method());
    QUrl url;
    // Only the path and the fully encoded query are kept, as RequestHead expects.
    url.setPath(request.url().path());
    url.setQuery(request.url().query(QUrl::FullyEncoded), QUrl::StrictMode);
    head.url = url;
    head.headers = request.headers();
    head.peer = request.remoteAddress();
    // Qt HttpServer 6.4 offers an upgrade here before it hands the connection to
    // its WebSocket server; the guard has already let it in, so nothing is written.
    if (IsWebSocketUpgrade(head)) return true;

    Reply reply;
    if (!access_) {
        reply = {503, "application/json", ErrorBody("not listening"), {}};
    } else {
        reply = route(request, head);
    }
    // An error reply without a body still carries {"error":"error"}.
    if (reply.status >= 400 && reply.body.isEmpty()) reply.body = ErrorBody("error");

    // The fixed headers come first, then the reply's own, e.g. Location and Set-Cookie for the
    // redirect.
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    // Nothing of this is for caches, other sites' frames or, with a token in
    // the address, for the next site's Referer.
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("X-Frame-Options", "DENY");
    for (const auto& [key, value] : reply.headers) responder.writeHeader(key, value);
    responder.writeBody(reply.body);
    return true;
}

void RemoteServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Never reached: handleRequest answers everything.
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

// 200 with the current StatusJson, used by GET /api/v1/state and after each action.
RemoteServer::Reply RemoteServer::statusReply() const {
    return {200,
            "application/json",
            QJsonDocument(StatusJson(target_.status())).toJson(QJsonDocument::Compact),
            {}};
}

RemoteServer::Reply RemoteServer::route(const QHttpServerRequest& request,
                                        const RequestHead& head) {
    const auto refuse = [](int status, const QByteArray& error) {
        return Reply{status, "application/json", ErrorBody(error), {}};
    };
    Access::Via via = Access::Via::Header;
    // Every route below runs only for an admitted request; via records whether the token came in a
    // header, the cookie or the query.
    if (const auto refusal = access_->admit(head, &via)) {
        return refuse(refusal->status, refusal->error);
    }
    const QString path = head.url.path();
    const QByteArray& method = head.method;
    // Only GET is let through here; any other method gets 405 with Allow: GET.
    const auto onlyGet = [&]() -> std::optional<Reply> {
        if (method == "GET") return std::nullopt;
        Reply r = refuse(405, "method not allowed");
        r.headers.emplace_back("Allow", "GET");
        return r;
    };

    if (path == QLatin1String("/")) {
        if (auto r = onlyGet()) return *r;
        // Opening /?token=... answers 303 to / with the cookie set; the browser's next request to
        // / brings the token as the cookie, and the page is served.
        if (via == Access::Via::Query) {
            // The token moves from the address into a cookie the page's scripts
            // cannot read and other sites cannot send.
            Reply r{303, "text/plain", {}, {}};
            r.headers.emplace_back("Location", "/");
            r.headers.emplace_back("Set-Cookie", QByteArray(kTokenCookie) + '=' + access_->token() +
                                                     "; Path=/; HttpOnly; SameSite=Strict");
            return r;
        }
        // The policy lets the page load scripts, styles, images and connections only from this
        // server and be framed by no one.
        Reply r{200, "text/html; charset=utf-8", PageFile(QStringLiteral("index.html")), {}};
        r.headers.emplace_back("Content-Security-Policy",
                               "default-src 'none'; script-src 'self'; style-src 'self'; "
                               "connect-src 'self'; img-src 'self'; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'");
        return r;
    }
    if (path == QLatin1String("/app.js") || path == QLatin1String("/app.css")) {
        if (auto r = onlyGet()) return *r;
        const bool script = path.endsWith(QLatin1String(".js"));
        return {200,
                script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8",
                PageFile(path.mid(1)),
                {}};
    }
    if (path == QLatin1String("/api/v1/state")) {
        if (auto r = onlyGet()) return *r;
        return statusReply();
    }
    if (path == QLatin1String("/api/v1/events")) {
        if (auto r = onlyGet()) return *r;
        // Only a GET that is not an upgrade gets here: handleRequest has already returned for
        // upgrades, which the guard has let through.
        Reply r = refuse(426, "a WebSocket upgrade is expected here");
        r.headers.emplace_back("Upgrade", "websocket");
        return r;
    }
    if (path.startsWith(QLatin1String(kApi))) {
        // E.g. "/api/v1/start" gives "start"; names other than the five below fall through to 404.
        const QByteArray name = path.mid(qsizetype(sizeof kApi) - 1).toLatin1();
        if (name == "open" || name == "start" || name == "reset" || name == "close" ||
            name == "pause") {
            // A plain link works only with the token in it, for button boxes that
            // can open nothing but a URL.
            const bool viaLink = method == "GET" && via == Access::Via::Query;
            // A GET with the token in a header or the cookie gets 405; only POST or a tokened link
            // goes on.
            if (method != "POST" && !viaLink) {
                Reply r = refuse(405, "use POST, or GET with the token in the query");
                r.headers.emplace_back("Allow", "POST");
                return r;
            }
            if (!access_->originAllowed(head)) return refuse(403, "foreign origin");
            // A link's body is ignored, so an open by link carries no settings.
            return action(name, viaLink ? QByteArray() : request.body());
        }
    }
    return refuse(404, "no such route");
}

RemoteServer::Reply RemoteServer::action(const QByteArray& name, const QByteArray& body) {
    if (name == "open") {
        QByteArray error;
        // A body that is not valid settings is answered 400 with the parser's message.
        const std::optional<SettingValues> settings = ParseSettings(body, &error);
        if (!settings) return {400, "application/json", ErrorBody(error), {}};
        // Settings apply when the display opens: an open one would not show them.
        if (!settings->isEmpty() && target_.status().open) {
            return {409,
                    "application/json",
                    ErrorBody("the display is open; close it before changing settings"),
                    {}};
        }
        const QString refused = target_.open(*settings);
        // A non-empty message from the target means a setting was refused and, by its contract,
        // none was written.
        if (!refused.isEmpty()) return {400, "application/json", ErrorBody(refused.toUtf8()), {}};
    } else if (name == "start") {
        target_.start();
    } else if (name == "reset") {
        target_.reset();
    } else if (name == "pause") {
        target_.pause();
    } else {
        // Only "close" reaches this branch, since route lets just the five names through.
        target_.close();
    }
    // Each action answers with the status as it stands afterwards.
    return statusReply();
}

}  // namespace fc::remote
