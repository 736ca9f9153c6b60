#pragma once

#include "services/core/clock.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace fc::remote {

// The parts of a request that decide whether it is let in: the same for plain
// requests and for WebSocket upgrades.
struct RequestHead {
    QByteArray method;
    QUrl url;  // path and query only
    QList<QPair<QByteArray, QByteArray>> headers;
    QHostAddress peer;

    // The first header of that name (case-insensitive), or null.
    QByteArray header(QByteArrayView name) const;
};

// An HTTP/1.1 WebSocket handshake: Upgrade: websocket with Connection: upgrade.
bool IsWebSocketUpgrade(const RequestHead& head);

struct Refusal {
    int status;
    QByteArray error;  // a short English reason, sent as {"error": ...}
};

// 128 bits from the system's random generator, as 32 hex digits.
QByteArray NewToken();

// Equal texts, in a time that depends only on their lengths.
bool SameSecret(QByteArrayView a, QByteArrayView b);

inline constexpr char kTokenCookie[] = "fc_token";

// Who may talk to the server: the token, the names the Host header may carry and
// the lockout of addresses that keep guessing.
class Access {
public:
    static constexpr int kMaxFailures = 10;
    static constexpr std::chrono::seconds kLockout{60};

    Access(QByteArray token, QHostAddress listenAddress, quint16 port, QStringList extraHosts);

    // Where the accepted token came from.
    enum class Via { Header, Cookie, Query };

    // Checks the lockout, the Host header and the token, in that order. A wrong
    // token counts against the peer; the tenth locks it out for kLockout.
    std::optional<Refusal> admit(const RequestHead& head, Via* via);

    // Whether an action may be taken: no Origin (a script, a button box) or this
    // server's own.
    bool originAllowed(const RequestHead& head) const;

    bool hostAllowed(QByteArrayView host) const;
    const QByteArray& token() const { return token_; }
    quint16 port() const { return port_; }

private:
    struct Failures {
        int count = 0;
        services::Clock::TimePoint last{};
        services::Clock::TimePoint lockedUntil{};
    };
    void forgetStale(services::Clock::TimePoint now);

    QByteArray token_;
    QHostAddress listen_;
    quint16 port_;
    QStringList extraHosts_;
    QHash<QString, Failures> failures_;
};

}  // namespace fc::remote
