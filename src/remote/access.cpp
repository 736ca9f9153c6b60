/*
 * Decides whether a remote-control request is admitted. The Host header must name this listener
 * and port, and a token from a bearer header, query or cookie must equal the stored one, compared
 * over every byte. A peer address that keeps presenting wrong tokens is locked out for a while,
 * through a per-peer failure map that is pruned once it grows large. Origin checks and WebSocket
 * upgrade detection work from the same request head.
 */
#include "remote/access.h"

#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <array>

namespace fc::remote {

QByteArray RequestHead::header(QByteArrayView name) const {
    // A linear, case-insensitive scan: the first matching header wins, and a missing one gives a
    // null array.
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

bool IsWebSocketUpgrade(const RequestHead& head) {
    if (head.header("upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) != 0) {
        return false;
    }
    // Connection may list several options, such as "keep-alive, Upgrade"; any one equal to upgrade
    // is enough.
    for (const QByteArray& option : head.header("connection").split(',')) {
        if (option.trimmed().compare("upgrade", Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QByteArray NewToken() {
    // Sixteen bytes from the system generator become a 32-character hex token.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex();
}

bool SameSecret(QByteArrayView a, QByteArrayView b) {
    // Every byte of the longer text is looked at, so the time tells nothing about
    // where the first difference lies.
    const qsizetype n = std::max(a.size(), b.size());
    // Different lengths already fail; the shorter text is read as zeros only so that the loop runs
    // the same count.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

Access::Access(QByteArray token, QHostAddress listenAddress, quint16 port, QStringList extraHosts)
    : token_(std::move(token)),
      listen_(std::move(listenAddress)),
      port_(port),
      extraHosts_(std::move(extraHosts)) {}

namespace {

// The token of a request, and where it was found; null when it carries none.
QByteArray PresentedToken(const RequestHead& head, Access::Via* via) {
    // Sources are tried as header, then query, then cookie; the first present one is used even if
    // a later one would match.
    const QByteArray authorization = head.header("authorization");
    // The prefix is case-sensitive, with exactly one space before the token.
    if (authorization.startsWith("Bearer ")) {
        *via = Access::Via::Header;
        return authorization.mid(7).trimmed();
    }
    const QUrlQuery query(head.url);
    if (query.hasQueryItem(QStringLiteral("token"))) {
        *via = Access::Via::Query;
        return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
    }
    for (const auto& [key, value] : head.headers) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0) continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray crumb = part.trimmed();
            const QByteArray prefix = QByteArray(kTokenCookie) + '=';
            if (crumb.startsWith(prefix)) {
                *via = Access::Via::Cookie;
                return crumb.mid(prefix.size());
            }
        }
    }
    return {};
}

}  // namespace

std::optional<Refusal> Access::admit(const RequestHead& head, Via* via) {
    const auto now = services::clock().now();
    const QString peer = head.peer.toString();
    // A locked peer is refused before its token is looked at, so even the right token fails until
    // lockedUntil passes.
    if (const auto it = failures_.constFind(peer);
        it != failures_.constEnd() && it->lockedUntil > now) {
        return Refusal{429, "too many wrong tokens; try again later"};
    }
    if (!hostAllowed(head.header("host"))) return Refusal{421, "unknown host"};

    Via found = Via::Header;
    const QByteArray presented = PresentedToken(head, &found);
    if (presented.isNull()) return Refusal{401, "token required"};
    if (!SameSecret(presented, token_)) {
        forgetStale(now);
        Failures& f = failures_[peer];
        f.count += 1;
        f.last = now;
        // Every kMaxFailures-th wrong token starts a lockout and resets the count, so once it ends
        // the peer gets kMaxFailures more tries.
        if (f.count >= kMaxFailures) {
            f.count = 0;
            f.lockedUntil = now + kLockout;
        }
        return Refusal{401, "wrong token"};
    }
    failures_.remove(peer);
    // Where the token came from is written only on success, and only when the caller asked for it.
    if (via) *via = found;
    return std::nullopt;
}

void Access::forgetStale(services::Clock::TimePoint now) {
    // Bounded however many addresses try: entries idle for a lockout's length go.
    if (failures_.size() < 1024) return;
    for (auto it = failures_.begin(); it != failures_.end();) {
        if (it->lockedUntil <= now && now - it->last >= kLockout) {
            it = failures_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Access::hostAllowed(QByteArrayView hostHeader) const {
    const QString host = QString::fromLatin1(hostHeader).trimmed().toLower();
    if (host.isEmpty()) return false;
    QString name;
    QString portText;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0) return false;
        name = host.mid(1, close - 1);
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return false;
            portText = rest.mid(1);
        }
    } else {
        const qsizetype colon = host.lastIndexOf(u':');
        // Two or more colons without brackets mean a bare IPv6 address, which is refused.
        if (colon >= 0 && host.indexOf(u':') != colon) return false;  // a bare IPv6 address
        name = colon < 0 ? host : host.left(colon);
        if (colon >= 0) portText = host.mid(colon + 1);
    }
    bool ok = true;
    // A missing port means 80: with port_ 8080, "host:8080" passes and "host" does not.
    const uint port = portText.isEmpty() ? 80u : portText.toUInt(&ok);
    if (!ok || port != port_) return false;

    for (const QString& extra : extraHosts_) {
        if (name.compare(extra, Qt::CaseInsensitive) == 0) return true;
    }
    const QHostAddress asked(name);
    // A name that parses as no address passes only as localhost on a loopback listener.
    if (asked.isNull()) return name == QLatin1String("localhost") && listen_.isLoopback();
    if (listen_ == QHostAddress::Any || listen_ == QHostAddress::AnyIPv4 ||
        listen_ == QHostAddress::AnyIPv6) {
        // On a wildcard listener, any address of this machine's interfaces is accepted.
        return QNetworkInterface::allAddresses().contains(asked);
    }
    return asked.isEqual(listen_, QHostAddress::ConvertV4MappedToIPv4);
}

bool Access::originAllowed(const RequestHead& head) const {
    const QByteArray origin = head.header("origin");
    if (origin.isNull()) return true;
    return origin.compare("http://" + head.header("host").trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace fc::remote
