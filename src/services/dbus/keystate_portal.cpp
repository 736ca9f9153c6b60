#include "services/dbus/portal.h"
#include "services/keystate.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>
#include <utility>

// Key state on Wayland, where no client sees the keyboard of another: the
// desktop's global shortcuts portal (org.freedesktop.portal.GlobalShortcuts)
// tells us when F2, F3, F4 or ESC go down and up, whichever program has the focus.
//
// The session exists only while the display is open: while it is bound the
// desktop keeps those keys from every other program. Every call is
// asynchronous, and the program's own key events are always heard as well, so
// a missing, slow, refusing or vanished portal leaves the keys working as they
// do without one (in the display's own window), with no delay and no message.
namespace fc::services::detail {
namespace {

struct Shortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace
}  // namespace fc::services::detail

Q_DECLARE_METATYPE(fc::services::detail::Shortcut)

namespace fc::services::detail {
namespace {

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

using portal::kPath;
using portal::kRequest;
using portal::kService;
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");

// The same token every run: a desktop that remembers shortcuts per session
// (KDE Plasma 5.27) gives a session with a new name no keys while the old one
// keeps them.
const QString kSessionToken = QStringLiteral("fullscreen_countdown");

// A portal that has not answered by then is taken as absent.
constexpr int kCallTimeoutMs = 25000;

struct Binding {
    int virtualKey;
    const char* id;
    const char* trigger;  // as the desktop's shortcut settings write it
    const char16_t* description;
};

constexpr std::array<Binding, 4> kBindings{{
    {vk::F2, "start", "F2", u"开始倒计时"},
    {vk::F3, "reset", "F3", u"重置倒计时"},
    {vk::Escape, "close", "Escape", u"关闭全屏倒计时"},
    {vk::F4, "pause", "F4", u"暂停/继续倒计时"},
}};

std::optional<std::size_t> bindingOf(const QString& id) {
    for (std::size_t i = 0; i < kBindings.size(); ++i) {
        if (id == QLatin1String(kBindings[i].id)) return i;
    }
    return std::nullopt;
}

QList<Shortcut> wantedShortcuts() {
    QList<Shortcut> list;
    for (const Binding& b : kBindings) {
        list.append({QLatin1String(b.id),
                     {{QStringLiteral("description"), QString::fromUtf16(b.description)},
                      {QStringLiteral("preferred_trigger"), QLatin1String(b.trigger)}}});
    }
    return list;
}

QSet<QString> idsIn(const QVariantMap& results) {
    QSet<QString> ids;
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    if (!value.canConvert<QDBusArgument>()) return ids;
    const auto list = qdbus_cast<QList<Shortcut>>(value.value<QDBusArgument>());
    for (const Shortcut& s : list) ids.insert(s.id);
    return ids;
}

struct KeyHeld {
    bool down = false;
    bool pressedSinceQuery = false;
};

// One portal session at a time, from the request to its close. Owned by the
// application object (see PortalKeyState), so that its D-Bus subscriptions go
// while QtDBus is still there.
class PortalLink : public QObject {
    Q_OBJECT
public:
    enum class Stage { Idle, Creating, Listing, Binding, Bound };

    explicit PortalLink(QObject* parent) : QObject(parent), bus_(QDBusConnection::sessionBus()) {
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        if (!bus_.isConnected()) return;
        // No sender named in these subscriptions: Qt would look the portal's
        // owner up with a blocking call. The sender is checked on arrival.
        for (const char* name : {"Activated", "Deactivated"}) {
            bus_.connect(QString(), kPath, kShortcuts, QLatin1String(name), this,
                         SLOT(onShortcut(QDBusMessage)));
        }
        bus_.connect(QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                     {kService}, QString(), this, SLOT(onOwnerChanged(QString, QString, QString)));
    }

    ~PortalLink() override { closeSession(); }

    PortalLink(const PortalLink&) = delete;
    PortalLink& operator=(const PortalLink&) = delete;

    void setWanted(bool on) {
        wanted_ = on;
        if (on && stage_ == Stage::Idle) {
            start();
        } else if (!on && stage_ != Stage::Creating) {
            // Creating: the session is closed as soon as the portal says which it is.
            closeSession();
        }
    }

    bool bound() const { return stage_ == Stage::Bound; }

    // Reports and clears the press; "down" lasts until the desktop says up.
    std::uint32_t take(int virtualKey) {
        for (std::size_t i = 0; i < kBindings.size(); ++i) {
            if (kBindings[i].virtualKey != virtualKey) continue;
            KeyHeld& k = keys_[i];
            const std::uint32_t result = (k.down ? 0x8000u : 0u) | (k.pressedSinceQuery ? 1u : 0u);
            k.pressedSinceQuery = false;
            return result;
        }
        return 0;
    }

private slots:
    void onShortcut(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        if (stage_ != Stage::Bound || message.service() != portalOwner_ || args.size() < 2 ||
            qvariant_cast<QDBusObjectPath>(args[0]).path() != session_) {
            return;
        }
        const auto i = bindingOf(args[1].toString());
        if (!i) return;
        KeyHeld& k = keys_[*i];
        if (message.member() == QLatin1String("Activated")) {
            // A held key repeats Activated until its one Deactivated: one press.
            if (!k.down) k.pressedSinceQuery = true;
            k.down = true;
        } else {
            k.down = false;
        }
    }

    void onResponse(const QDBusMessage& message) {
        // Each request path is ours alone, but anyone could send to it.
        if (!portalOwner_.isEmpty() && message.service() != portalOwner_) return;
        if (message.path() != request_) return;
        bus_.disconnect(QString(), request_, kRequest, QStringLiteral("Response"), this,
                        SLOT(onResponse(QDBusMessage)));
        request_.clear();
        const QVariantList args = message.arguments();
        if (args.size() < 2) return fail("a response without results");
        const uint code = args[0].toUInt();
        const QVariantMap results = qdbus_cast<QVariantMap>(args[1]);
        switch (stage_) {
            case Stage::Creating:
                return created(code, results);
            case Stage::Listing:
                return listed(code, results);
            case Stage::Binding:
                return boundBy(code, results);
            case Stage::Idle:
            case Stage::Bound:
                return;
        }
    }

    void onSessionClosed(const QDBusMessage& message) {
        if (message.service() != portalOwner_ || message.path() != session_) return;
        // The desktop ended it (shortcuts revoked, portal restarted): no Close owed.
        session_.clear();
        fail("the desktop closed the session");
    }

    void onOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
        static_cast<void>(newOwner);
        if (name != kService || oldOwner.isEmpty() || oldOwner != portalOwner_) return;
        // The portal went away: its sessions and requests went with it.
        session_.clear();
        fail("the portal went away");
    }

private:
    // The request's object path the portal will use, known before the call so
    // that its Response cannot arrive before we listen for it.
    QString nextRequest() {
        const QString token = QStringLiteral("fc_keys_%1").arg(++serial_);
        QString sender = bus_.baseService();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        request_ = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        bus_.connect(QString(), request_, kRequest, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
        return token;
    }

    // Sends a portal call; an error reply (no portal, no such interface,
    // timeout) ends the attempt.
    void call(const QString& method, const QVariantList& args) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, method);
        message.setArguments(args);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), this);
        const int attempt = attempt_;
        const QString predicted = request_;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, attempt, predicted](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    if (attempt != attempt_) return;  // from an attempt given up since
                    const QDBusMessage reply = w->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage) {
                        qCDebug(portalLog, "%s: %s", qPrintable(reply.errorName()),
                                qPrintable(reply.errorMessage()));
                        return fail("no global shortcuts portal answered");
                    }
                    portalOwner_ = reply.service();
                    // Portals before 0.9 chose the path themselves. The Response
                    // may also have come before this reply, and the next call with it.
                    const QString path =
                        qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
                    if (request_ == predicted && !path.isEmpty() && path != request_) {
                        bus_.disconnect(QString(), request_, kRequest, QStringLiteral("Response"),
                                        this, SLOT(onResponse(QDBusMessage)));
                        request_ = path;
                        bus_.connect(QString(), request_, kRequest, QStringLiteral("Response"),
                                     this, SLOT(onResponse(QDBusMessage)));
                    }
                });
    }

    void start() {
        if (!bus_.isConnected()) {
            // No session bus: the program's own keys only.
            qCDebug(portalLog, "global shortcuts: no session bus");
            return;
        }
        ++attempt_;
        stage_ = Stage::Creating;
        portalOwner_.clear();  // a portal started since is another process
        if (!registered_) {
            registered_ = true;
            // Newer portals want to know which installed program this is; older
            // ones have no registry, and the error reply is dropped.
            const QString app = QGuiApplication::desktopFileName();
            if (!app.isEmpty()) {
                QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kRegistry,
                                                                      QStringLiteral("Register"));
                message << app << QVariantMap();
                bus_.send(message);
            }
        }
        const QString token = nextRequest();
        // KDE Plasma 5.27 registers shortcuts only from this option; newer
        // portals ignore it and bind through BindShortcuts.
        call(QStringLiteral("CreateSession"),
             {QVariantMap{{QStringLiteral("handle_token"), token},
                          {QStringLiteral("session_handle_token"), kSessionToken},
                          {QStringLiteral("shortcuts"), QVariant::fromValue(wantedShortcuts())}}});
    }

    void created(uint code, const QVariantMap& results) {
        const QString session = results.value(QStringLiteral("session_handle")).toString();
        if (code != 0 || session.isEmpty()) return fail("no session created");
        session_ = session;
        bus_.connect(QString(), session_, kSession, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
        if (!wanted_) return closeSession();  // the display went meanwhile
        stage_ = Stage::Listing;
        const QString token = nextRequest();
        call(QStringLiteral("ListShortcuts"),
             {QVariant::fromValue(QDBusObjectPath(session_)),
              QVariantMap{{QStringLiteral("handle_token"), token}}});
    }

    void listed(uint code, const QVariantMap& results) {
        if (code != 0) return fail("the shortcuts not listed");
        const QSet<QString> ids = idsIn(results);
        bool all = true;
        bool any = false;
        for (const Binding& b : kBindings) {
            const bool have = ids.contains(QLatin1String(b.id));
            all = all && have;
            any = any || have;
        }
        if (all) {
            qCDebug(portalLog, "global shortcuts: bound earlier");
            stage_ = Stage::Bound;
            return;
        }
        if (askedToBind_) {
            // Some desktops ask the user to confirm: once a run is enough.
            if (!any) return fail("the shortcuts not confirmed");
            qCDebug(portalLog, "global shortcuts: some bound earlier");
            stage_ = Stage::Bound;
            return;
        }
        askedToBind_ = true;
        stage_ = Stage::Binding;
        const QString token = nextRequest();
        call(
            QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(wantedShortcuts()),
             QString(), QVariantMap{{QStringLiteral("handle_token"), token}}});
    }

    void boundBy(uint code, const QVariantMap& results) {
        static_cast<void>(results);
        // Not 0: the user cancelled or the desktop refused.
        if (code != 0) return fail("cancelled or refused");
        qCDebug(portalLog, "global shortcuts: bound");
        stage_ = Stage::Bound;
    }

    // Back to the program's own keys; the session, if any, is given back.
    void fail(const char* why) {
        qCDebug(portalLog, "global shortcuts: %s; keys act while a window has the focus", why);
        ++attempt_;
        closeSession();
    }

    void closeSession() {
        if (!request_.isEmpty()) {
            bus_.disconnect(QString(), request_, kRequest, QStringLiteral("Response"), this,
                            SLOT(onResponse(QDBusMessage)));
            request_.clear();
        }
        if (!session_.isEmpty()) {
            bus_.disconnect(QString(), session_, kSession, QStringLiteral("Closed"), this,
                            SLOT(onSessionClosed(QDBusMessage)));
            bus_.send(QDBusMessage::createMethodCall(kService, session_, kSession,
                                                     QStringLiteral("Close")));
            session_.clear();
        }
        ++attempt_;
        stage_ = Stage::Idle;
        keys_ = {};
    }

    QDBusConnection bus_;
    Stage stage_ = Stage::Idle;
    bool wanted_ = false;
    bool registered_ = false;
    bool askedToBind_ = false;
    int attempt_ = 0;  // replies to calls of an earlier attempt are dropped
    int serial_ = 0;
    QString portalOwner_;  // the portal's unique name, from its first reply
    QString request_;      // the request whose Response we wait for
    QString session_;
    std::array<KeyHeld, kBindings.size()> keys_{};
};

class PortalKeyState final : public KeyState {
public:
    PortalKeyState() : events_(createEventKeyState()) {
        if (auto* app = QCoreApplication::instance()) link_ = new PortalLink(app);
    }

    ~PortalKeyState() override {
        // Gone already when the application went first.
        delete link_.data();
    }

    PortalKeyState(const PortalKeyState&) = delete;
    PortalKeyState& operator=(const PortalKeyState&) = delete;

    std::uint32_t query(int virtualKey) override {
        // Both, always: while the portal is bound the desktop keeps the keys
        // from our windows too, and until then (or without it) our own
        // window's keys are all there is.
        const std::uint32_t own = events_->query(virtualKey);
        return own | (link_ ? link_->take(virtualKey) : 0u);
    }

    void setWatching(bool on) override {
        if (link_) link_->setWanted(on);
    }

    const char* name() const override { return link_ && link_->bound() ? "portal" : "events"; }

private:
    std::unique_ptr<KeyState> events_;
    QPointer<PortalLink> link_;  // a child of the application
};

}  // namespace

std::unique_ptr<KeyState> createPortalKeyState() { return std::make_unique<PortalKeyState>(); }

}  // namespace fc::services::detail

#include "keystate_portal.moc"
