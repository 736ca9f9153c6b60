#include "services/awake.h"
#include "services/dbus/portal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

// The desktop session's idle watch (screen saver, lock for idleness, display
// power-off), asked over the session bus: the XDG desktop portal's Inhibit where
// a portal answers, otherwise org.freedesktop.ScreenSaver. Both calls go out
// without waiting, so a slow or missing service never holds up the display.
// Both services also drop an inhibition by themselves when its caller leaves
// the bus, which covers a program that ends without letting go.
namespace fc::services::detail {
namespace {

const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// The portal's flag for "the session going idle".
constexpr uint kInhibitIdle = 8;
// A service that has not answered by then is taken as absent.
constexpr int kCallTimeoutMs = 5000;

QString reason() { return QStringLiteral("正在全屏显示倒计时"); }

// One inhibition from its request on: the replies may come after the hold is
// gone, and whatever they grant then is given back at once.
struct Inhibition {
    explicit Inhibition(QDBusConnection b) : bus(std::move(b)) {}

    QDBusConnection bus;
    bool released = false;
    QString portalRequest;       // the portal's handle, once granted
    std::optional<uint> cookie;  // the screen saver service's, once granted

    void release() {
        released = true;
        if (!portalRequest.isEmpty()) {
            bus.send(QDBusMessage::createMethodCall(portal::kService, portalRequest,
                                                    portal::kRequest, QStringLiteral("Close")));
            portalRequest.clear();
        }
        if (cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kSaverService, kSaverPath, kSaverInterface, QStringLiteral("UnInhibit"));
            call << *cookie;
            bus.send(call);
            cookie.reset();
        }
    }
};

void onReply(const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> handle) {
    // Deletes itself once it has delivered the reply (or the error).
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [handle = std::move(handle)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         handle(w->reply());
                     });
}

void askScreenSaver(const std::shared_ptr<Inhibition>& inhibition) {
    QDBusMessage call = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverInterface,
                                                       QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << reason();
    onReply(
        inhibition->bus.asyncCall(call, kCallTimeoutMs), [inhibition](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != "u") {
                // No screen saver service: nothing to keep awake through it.
                qCDebug(awakeLog, "org.freedesktop.ScreenSaver: %s", qPrintable(reply.errorName()));
                return;
            }
            qCDebug(awakeLog, "org.freedesktop.ScreenSaver: inhibited");
            inhibition->cookie = reply.arguments().constFirst().toUInt();
            if (inhibition->released) inhibition->release();
        });
}

void askPortal(const std::shared_ptr<Inhibition>& inhibition) {
    QDBusMessage call = QDBusMessage::createMethodCall(portal::kService, portal::kPath,
                                                       kPortalInhibit, QStringLiteral("Inhibit"));
    // No parent window: the portal would only use it to place a dialog.
    call << QString() << kInhibitIdle << QVariantMap{{QStringLiteral("reason"), reason()}};
    onReply(inhibition->bus.asyncCall(call, kCallTimeoutMs),
            [inhibition](const QDBusMessage& reply) {
                if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != "o") {
                    // No portal, or one without Inhibit: the older interface, unless
                    // the display has gone meanwhile.
                    qCDebug(awakeLog, "portal Inhibit: %s", qPrintable(reply.errorName()));
                    if (!inhibition->released) askScreenSaver(inhibition);
                    return;
                }
                qCDebug(awakeLog, "portal Inhibit: inhibited");
                inhibition->portalRequest =
                    qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
                if (inhibition->released) inhibition->release();
            });
}

class SessionBusHold final : public AwakeHold {
public:
    explicit SessionBusHold(std::shared_ptr<Inhibition> inhibition)
        : inhibition_(std::move(inhibition)) {}
    ~SessionBusHold() override { inhibition_->release(); }
    SessionBusHold(const SessionBusHold&) = delete;
    SessionBusHold& operator=(const SessionBusHold&) = delete;

private:
    std::shared_ptr<Inhibition> inhibition_;
};

}  // namespace

std::unique_ptr<AwakeHold> holdSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;  // no session: nothing to ask
    auto inhibition = std::make_shared<Inhibition>(bus);
    askPortal(inhibition);
    return std::make_unique<SessionBusHold>(std::move(inhibition));
}

}  // namespace fc::services::detail
