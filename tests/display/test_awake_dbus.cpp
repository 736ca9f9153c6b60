// The screen kept awake through the desktop session, against a bus of the
// test's own: a dbus-daemon started here, with fake inhibit services on a
// second connection. Run a second time with no bus at all (see CMakeLists.txt).
#include "display/display.h"
#include "services/awake.h"
#include "services/keystate.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include "../support/display_close.h"
#include "../support/session_bus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace fc;
using ui::Layer;

namespace {

const QString kFakeConnection = QStringLiteral("fake-desktop");
// Set in main from whether the test's own bus is running; false in the run with no bus, where
// every test but noBusAtAll skips and initTestCase and cleanup leave the bus alone.
bool g_haveBus = false;
QString g_busAddress;

// What the fake services were asked, in order.
struct Call {
    QString what;  // "portal", "close", "saver", "uninhibit"
    QString id;    // the portal's handle or the saver's cookie
    uint flags = 0;
};
// Shared by all the fakes and cleared in init, so each test row starts from an empty log; the
// fakes' slots run on this thread, so tests read it directly.
std::vector<Call> g_calls;

// Ids granted and not given back yet.
int active() {
    // Counts over the whole log without matching ids: portal, close, saver gives 1. The tests
    // compare ids themselves where it matters.
    int n = 0;
    for (const Call& c : g_calls) {
        if (c.what == "portal" || c.what == "saver") ++n;
        if (c.what == "close" || c.what == "uninhibit") --n;
    }
    return n;
}
int count(const QString& what) {
    int n = 0;
    for (const Call& c : g_calls) n += c.what == what ? 1 : 0;
    return n;
}

// The handle object a portal grant exports. It lives from the grant until Close, which logs
// "close" with its own path, unexports it and deletes it later, because it is still inside its own
// slot.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit FakeRequest(QString path) : path_(std::move(path)) {}
public slots:
    void Close() {
        g_calls.push_back({QStringLiteral("close"), path_});
        QDBusConnection(kFakeConnection).unregisterObject(path_);
        deleteLater();
    }

private:
    QString path_;
};

// A service answers at once, or only when the test says so.
struct Delay {
    bool on = false;
    std::optional<QDBusMessage> waiting;  // the call not answered yet

    // true when the answer must wait.
    bool hold(const QDBusContext& context) {
        if (!on) return false;
        context.setDelayedReply(true);
        waiting = context.message();
        return true;
    }
    // Moves the held call out and leaves nothing waiting; it must only be called while a call is
    // held.
    QDBusMessage take() { return *std::exchange(waiting, std::nullopt); }
};

class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    Delay delay;
    // The held call's arguments are Inhibit's (window, flags, options), so args[1] is the flags.
    // The grant and its "portal" entry happen only now, which is why a late answer is logged after
    // the display has closed.
    void answer() {
        const QDBusMessage call = delay.take();
        const QVariantList args = call.arguments();
        QDBusConnection(kFakeConnection)
            .send(call.createReply(QVariant::fromValue(grant(args[1].toUInt()))));
    }
public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options) {
        static_cast<void>(window);
        static_cast<void>(options);
        if (delay.hold(*this)) return {};
        return grant(flags);
    }

private:
    // Paths end in t1, t2 and so on. serial_ is never reset, and portal_ lives for the whole run,
    // so paths stay unique across tests. Each grant exports a fresh FakeRequest at its path.
    QDBusObjectPath grant(uint flags) {
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/fake/t%1").arg(++serial_);
        QDBusConnection(kFakeConnection)
            .registerObject(path, new FakeRequest(path), QDBusConnection::ExportAllSlots);
        g_calls.push_back({QStringLiteral("portal"), path, flags});
        return QDBusObjectPath(path);
    }
    int serial_ = 0;
};

// A portal with no Inhibit: it answers every call with an error.
class PortalWithoutInhibit : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public slots:
    uint version() { return 1; }
};

class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    Delay delay;
    void answer() {
        const QDBusMessage call = delay.take();
        QDBusConnection(kFakeConnection).send(call.createReply(grant()));
    }
public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        static_cast<void>(application);
        static_cast<void>(reason);
        if (delay.hold(*this)) return 0;
        return grant();
    }
    // Logs the cookie as text so it can be compared with the id logged by grant().
    void UnInhibit(uint cookie) {
        g_calls.push_back({QStringLiteral("uninhibit"), QString::number(cookie)});
    }

private:
    uint grant() {
        // The first cookie is 4001. serial_ is never reset, so cookies differ across tests.
        const uint cookie = 4000 + ++serial_;
        g_calls.push_back({QStringLiteral("saver"), QString::number(cookie)});
        return cookie;
    }
    uint serial_ = 0;
};

// The session bus part of the platform's: the offscreen platform this test runs
// on has no screen of its own to keep awake.
class SessionBusAwake final : public services::ScreenAwake {
public:
    // Installed in init, so the display's hold goes only through the session bus, where the fakes
    // answer.
    std::unique_ptr<services::AwakeHold> hold() override {
        return services::detail::holdSessionBus();
    }
};

// Chooses what offer() exports. SaverOnly exports no portal, and None exports nothing, which is
// also the state when offer() is not called.
enum class Services { PortalAndSaver, SaverOnly, PortalWithoutInhibit, None };
using testsupport::CloseWay;
using testsupport::EscapeKey;

}  // namespace

// Needed for the Services column of addColumn and for QFETCH.
Q_DECLARE_METATYPE(Services)

class AwakeDbusTest : public QObject {
    Q_OBJECT
    EscapeKey* keys_ = nullptr;
    // These live as long as the test object. They are exported only between offer() and cleanup(),
    // which unexports them again.
    FakePortal portal_;
    PortalWithoutInhibit brokenPortal_;
    FakeScreenSaver saver_;

    static QDBusConnection fake() { return QDBusConnection(kFakeConnection); }

    // Each service needs both its object at the path and the well-known name, so that calls
    // addressed to the name reach this connection. The QVERIFYs fail if a path or name from an
    // earlier row is still registered.
    void offer(Services services) {
        QDBusConnection bus = fake();
        if (services == Services::PortalAndSaver) {
            QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal_,
                                       QDBusConnection::ExportAllSlots));
        } else if (services == Services::PortalWithoutInhibit) {
            QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                       &brokenPortal_, QDBusConnection::ExportAllSlots));
        }
        if (services == Services::PortalAndSaver || services == Services::PortalWithoutInhibit) {
            QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        }
        if (services != Services::None) {
            QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver_,
                                       QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        }
    }

    // Waits until the display window is really gone, so the checks that follow see the state after
    // the close.
    void closeDisplay(CloseWay way) {
        testsupport::closeDisplay(way, *keys_);
        QTRY_VERIFY(!Layer::instance().exists(state::kDisplayWindow));
    }

private slots:
    void initTestCase() {
        if (!g_haveBus) return;
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the program's bus");
        QVERIFY2(QDBusConnection::connectToBus(g_busAddress, kFakeConnection).isConnected(),
                 "the fake desktop's bus");
    }
    // Each row starts with an empty log, a fresh key state and screen-awake service, and the
    // settings window open. The display is loaded by each test itself.
    void init() {
        g_calls.clear();
        shell::PrepareWindows();
        auto keys = std::make_unique<EscapeKey>();
        keys_ = keys.get();
        services::setKeyState(std::move(keys));
        services::setScreenAwake(std::make_unique<SessionBusAwake>());
        QVERIFY(Layer::instance().load(state::kSettingsWindow, false));
    }
    // The awake service is removed before the fakes are unexported. Resetting both Delays turns
    // holding off and drops any call still held. Unexporting lets the next row's offer() register
    // the same paths and names again.
    void cleanup() {
        Layer::instance().closeAll();
        services::setKeyState(nullptr);
        services::setScreenAwake(nullptr);
        if (!g_haveBus) return;
        portal_.delay = saver_.delay = Delay{};
        QDBusConnection bus = fake();
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    void inhibitedWhileTheDisplayIsOpen_data() {
        QTest::addColumn<Services>("services");
        QTest::addColumn<CloseWay>("way");
        QTest::addColumn<QString>("through");  // the call that must inhibit
        const auto portal = QStringLiteral("portal");
        const auto saver = QStringLiteral("saver");
        QTest::newRow("portal, ESC") << Services::PortalAndSaver << CloseWay::Escape << portal;
        QTest::newRow("portal, window closed")
            << Services::PortalAndSaver << CloseWay::WindowClosed << portal;
        QTest::newRow("portal, program end")
            << Services::PortalAndSaver << CloseWay::ProgramEnd << portal;
        QTest::newRow("screen saver, ESC") << Services::SaverOnly << CloseWay::Escape << saver;
        QTest::newRow("screen saver, window closed")
            << Services::SaverOnly << CloseWay::WindowClosed << saver;
        QTest::newRow("screen saver, program end")
            << Services::SaverOnly << CloseWay::ProgramEnd << saver;
        // The portal's name is on the bus but its Inhibit call fails, so the expected grant comes
        // from the screen saver.
        QTest::newRow("portal without Inhibit")
            << Services::PortalWithoutInhibit << CloseWay::Escape << saver;
    }
    void inhibitedWhileTheDisplayIsOpen() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        QFETCH(Services, services);
        QFETCH(CloseWay, way);
        QFETCH(QString, through);
        offer(services);
        // The settings window alone asks for nothing.
        QTest::qWait(50);
        // Proves that any call seen later comes from opening the display.
        QVERIFY(g_calls.empty());

        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        // Exactly one grant outstanding once the display is up; up to ten seconds are allowed for
        // the bus round trips.
        QTRY_COMPARE_WITH_TIMEOUT(active(), 1, 10000);
        QCOMPARE(count(through), 1);
        if (through == "portal") {
            QCOMPARE(g_calls.back().flags, 8u);  // idle
            QCOMPARE(count("saver"), 0);         // the portal answered: no second inhibition
        }
        // The portal path or the saver cookie, to check that the give-back names the same id.
        const QString granted = g_calls.back().id;

        closeDisplay(way);
        // The give-back must happen for every close way, including the program's end.
        QTRY_COMPARE_WITH_TIMEOUT(active(), 0, 10000);
        QCOMPARE(g_calls.back().id, granted);
        QCOMPARE(g_calls.back().what, through == "portal" ? "close" : "uninhibit");
    }

    // A grant that comes after the display has gone is given back at once.
    void closedBeforeTheServiceAnswered_data() {
        QTest::addColumn<Services>("services");
        QTest::addColumn<QString>("through");
        QTest::newRow("portal") << Services::PortalAndSaver << QStringLiteral("portal");
        QTest::newRow("screen saver") << Services::SaverOnly << QStringLiteral("saver");
    }
    // With a delayed service, the close comes while the call is held. Because the fake grants only
    // at answer time, the log must end as exactly [grant, give-back] with the same id, and nothing
    // more. In the portal row this also means the saver is not asked.
    void closedBeforeTheServiceAnswered() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        QFETCH(Services, services);
        QFETCH(QString, through);
        offer(services);
        Delay& delay = through == "portal" ? portal_.delay : saver_.delay;
        delay.on = true;
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        // Ensures the program's call has arrived before the display closes.
        QTRY_VERIFY_WITH_TIMEOUT(delay.waiting.has_value(), 10000);
        closeDisplay(CloseWay::ProgramEnd);
        if (through == "portal") {
            portal_.answer();
        } else {
            saver_.answer();
        }
        QTRY_COMPARE_WITH_TIMEOUT(g_calls.size(), std::size_t{2}, 10000);
        QCOMPARE(g_calls[0].what, through);
        QCOMPARE(active(), 0);
        QCOMPARE(g_calls[1].id, g_calls[0].id);
    }

    // Gone before the portal said it has no Inhibit: no second service is asked.
    void closedBeforeThePortalFailed() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        offer(Services::SaverOnly);
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        closeDisplay(CloseWay::ProgramEnd);  // before any reply is handled
        QTest::qWait(200);
        QVERIFY(g_calls.empty());
    }

    // No offer(): both calls fail, the display must still open and stay open, and nothing is
    // logged.
    void noServiceOnTheBus() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        QTest::qWait(200);  // time for both calls to fail
        QVERIFY(Layer::instance().isOpen(state::kDisplayWindow));
        closeDisplay(CloseWay::Escape);
        QVERIFY(g_calls.empty());
    }

    // Runs only where main found no bus, so the session bus connection itself is down. Opening and
    // closing the display must still work.
    void noBusAtAll() {
        if (g_haveBus) QSKIP("runs with no session bus (test_awake_dbus_nobus)");
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        QVERIFY(Layer::instance().isOpen(state::kDisplayWindow));
        closeDisplay(CloseWay::Escape);
    }
};

// The test's bus is set up in the temporary directory before the application exists. failed() ends
// the run with 1. Otherwise running() chooses between the two runs.
int main(int argc, char* argv[]) {
    QTemporaryDir dir;
    const testsupport::OwnSessionBus ownBus(dir);
    if (ownBus.failed()) return 1;
    g_haveBus = ownBus.running();
    g_busAddress = ownBus.address();
    int rc = 0;
    {
        QApplication app(argc, argv);
        AwakeDbusTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    return rc;
}

#include "test_awake_dbus.moc"
