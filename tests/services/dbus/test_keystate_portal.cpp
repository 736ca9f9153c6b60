// The global shortcuts portal as the key state, against the desktop's real
// portal frontend (xdg-desktop-portal) on a session bus of the test's own, with
// a fake desktop backend behind it (fake_shortcuts_backend.py, a dbusmock
// template). Run a second time with no session bus at all (see CMakeLists.txt).
#include "display/display.h"
#include "services/awake.h"
#include "services/keystate.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include "../../support/session_bus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace fc;
namespace vk = fc::services::vk;
using testsupport::endsWithTheTest;
using ui::Layer;

namespace {

const QString kFrontendName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kBackendName = QStringLiteral("org.freedesktop.impl.portal.FcTest");
const QString kDesktop = QStringLiteral("fctest");

bool g_haveBus = false;
QTemporaryDir* g_dir = nullptr;

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

bool hasOwner(const QString& name) {
    // NameHasOwner never starts anything, unlike a call to the name itself.
    return bus().interface()->isServiceRegistered(name).value();
}

// A desktop: which backend the frontend finds, and how that backend behaves.
struct Desktop {
    bool frontend = true;          // false: no portal on the bus at all
    bool shortcutsBackend = true;  // false: the desktop's backend has no global shortcuts
    QJsonObject backend;           // the fake backend's parameters
};

// Accepts every key, so the program's own key events have somewhere to go.
class KeySink : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
};

class NoAwake final : public services::ScreenAwake {
public:
    std::unique_ptr<services::AwakeHold> hold() override { return nullptr; }
};

enum class Expect { Global, Fallback };

}  // namespace

Q_DECLARE_METATYPE(Desktop)
Q_DECLARE_METATYPE(Expect)

class PortalKeyStateTest : public QObject {
    Q_OBJECT
public:
    // What the last test left running goes before the application does.
    void stopDesktop() {
        stop(frontend_);
        stop(backend_);
    }

private:
    std::unique_ptr<QProcess> backend_;
    std::unique_ptr<QProcess> frontend_;
    std::unique_ptr<KeySink> sink_;
    int serial_ = 0;
    bool leftInstalled_ = false;

    void startDesktop(const Desktop& desktop) {
        if (!desktop.frontend) return;
        const QString portals = g_dir->filePath(QStringLiteral("portals%1").arg(++serial_));
        QVERIFY(QDir().mkpath(portals));
        QFile file(portals + QStringLiteral("/fctest.portal"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[portal]\nDBusName=%1\nInterfaces=%2;\nUseIn=%3\n")
                       .arg(kBackendName,
                            desktop.shortcutsBackend
                                ? QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts")
                                : QStringLiteral("org.freedesktop.impl.portal.Inhibit"),
                            kDesktop)
                       .toUtf8());
        file.close();

        backend_ = std::make_unique<QProcess>();
        endsWithTheTest(*backend_);
        backend_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        backend_->setStandardOutputFile(QProcess::nullDevice());
        backend_->start(
            QStringLiteral(FC_SYSTEM_PYTHON),
            {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
             QStringLiteral(FC_FAKE_BACKEND), QStringLiteral("-p"),
             QString::fromUtf8(QJsonDocument(desktop.backend).toJson(QJsonDocument::Compact))});
        QVERIFY(backend_->waitForStarted(10000));
        // The frontend looks its backend up once, at its start.
        QTRY_VERIFY_WITH_TIMEOUT(hasOwner(kBackendName), 20000);

        frontend_ = std::make_unique<QProcess>();
        endsWithTheTest(*frontend_);
        // Its warnings about services this bus lacks (RealtimeKit...) go to a file.
        frontend_->setStandardOutputFile(QProcess::nullDevice());
        frontend_->setStandardErrorFile(g_dir->filePath(QStringLiteral("frontend.log")),
                                        QIODevice::Append);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals);
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), kDesktop);
        // A critical (such as a backend's reply it cannot read) ends the frontend.
        env.insert(QStringLiteral("G_DEBUG"), QStringLiteral("fatal-criticals"));
        frontend_->setProcessEnvironment(env);
        frontend_->start(QStringLiteral(FC_PORTAL_FRONTEND), {QStringLiteral("--replace")});
        QVERIFY(frontend_->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(hasOwner(kFrontendName), 20000);
    }

    static void stop(std::unique_ptr<QProcess>& process) {
        if (!process) return;
        process->terminate();
        if (!process->waitForFinished(10000)) process->kill();
        process->waitForFinished(10000);
        process.reset();
    }

    // The backend's controls (org.freedesktop.DBus.Mock).
    static QDBusMessage mock(const QString& method, const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kBackendName, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(args);
        return bus().call(call, QDBus::Block, 10000);
    }
    static QStringList backendLog() {
        return mock(QStringLiteral("Log")).arguments().value(0).toStringList();
    }
    static uint openSessions() {
        return mock(QStringLiteral("OpenSessions")).arguments().value(0).toUInt();
    }
    static void press(const char* id) {
        QVERIFY(mock(QStringLiteral("Press"), {QLatin1String(id)}).type() ==
                QDBusMessage::ReplyMessage);
    }
    static void release(const char* id) {
        QVERIFY(mock(QStringLiteral("Release"), {QLatin1String(id)}).type() ==
                QDBusMessage::ReplyMessage);
    }

    // Once this returns, whatever the frontend was told before (the backend's
    // signals) has reached this process and been handled: the frontend answers
    // in order, and its signals to us go out before this reply.
    static void settle() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kFrontendName, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.portal.GlobalShortcuts")
            << QStringLiteral("version");
        bus().call(get, QDBus::Block, 10000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The program's own window hears a tap of the key.
    void tapInOwnWindow(Qt::Key key) {
        QTest::keyPress(sink_.get(), key);
        QTest::keyRelease(sink_.get(), key);
    }

    // Waits for the key state to take up the portal; false after 10 s.
    static bool waitBound(services::KeyState& keys) {
        QElapsedTimer t;
        t.start();
        while (QLatin1String(keys.name()) != QLatin1String("portal")) {
            if (t.elapsed() > 10000) return false;
            QTest::qWait(20);
        }
        return true;
    }

private slots:
    void initTestCase() {
        if (!g_haveBus) return;
        QVERIFY2(QFileInfo(QStringLiteral(FC_PORTAL_FRONTEND)).isExecutable(),
                 "xdg-desktop-portal is not installed (scripts/setup.sh test installs it)");
        QProcess probe;
        probe.start(QStringLiteral(FC_SYSTEM_PYTHON),
                    {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
        QVERIFY(probe.waitForFinished(30000));
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                 "python3-dbusmock is not installed (scripts/setup.sh test installs it)");
        QVERIFY(bus().isConnected());
    }

    void init() {
        sink_ = std::make_unique<KeySink>();
        sink_->show();
    }

    void cleanup() {
        Layer::instance().closeAll();
        if (leftInstalled_) return;  // the desktop and the key state stay to the end
        services::setKeyState(nullptr);
        services::setScreenAwake(nullptr);
        sink_.reset();
        stop(frontend_);
        stop(backend_);
        if (g_haveBus) QTRY_VERIFY_WITH_TIMEOUT(!hasOwner(kFrontendName), 10000);
    }

    // Whatever the desktop does, the display's own window hears its keys; the
    // desktop's keys count only while the portal is bound.
    void globalOrFallback_data() {
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<QString>("event");      // what happens once the session is up
        QTest::addColumn<QStringList>("asked");  // what the backend was asked, in order
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<QStringList>("bound");  // the desktop's shortcuts while global
        const QJsonObject ours{
            {"start", "F2"}, {"reset", "F3"}, {"close", "Escape"}, {"pause", "F4"}};
        const QStringList preferred{"close=Escape", "pause=F4", "reset=F3", "start=F2"};
        auto with = [](std::initializer_list<std::pair<const char*, QJsonValue>> params) {
            Desktop d;
            for (const auto& [k, v] : params) d.backend.insert(QLatin1String(k), v);
            return d;
        };
        const QStringList createListBind{"create", "list", "bind"};
        QTest::newRow("bound by BindShortcuts")
            << with({}) << QString() << createListBind << Expect::Global << preferred;
        QTest::newRow("bound by CreateSession (KDE Plasma 5.27)")
            << with({{"create_binds", true}}) << QString() << QStringList{"create", "list"}
            << Expect::Global << preferred;
        QTest::newRow("bound in an earlier run")
            << with({{"bound", ours}}) << QString() << QStringList{"create", "list"}
            << Expect::Global << preferred;
        // The user gave them other keys in the desktop's settings: those are kept.
        QTest::newRow("bound to other keys")
            << with(
                   {{"bound",
                     QJsonObject{
                         {"start", "F9"}, {"reset", "F10"}, {"close", "Pause"}, {"pause", "F12"}}}})
            << QString() << QStringList{"create", "list"} << Expect::Global
            << QStringList{"close=Pause", "pause=F12", "reset=F10", "start=F9"};
        // A version without pause bound three keys: the fourth is asked for.
        QTest::newRow("three bound by an earlier version")
            << with({{"bound", QJsonObject{{"start", "F2"}, {"reset", "F3"}, {"close", "Escape"}}}})
            << QString() << createListBind << Expect::Global << preferred;
        QTest::newRow("cancelled")
            << with({{"bind_response", 1}}) << QString()
            << QStringList{"create", "list", "bind", "close"} << Expect::Fallback << QStringList{};
        QTest::newRow("refused") << with({{"bind_response", 2}}) << QString()
                                 << QStringList{"create", "list", "bind", "close"}
                                 << Expect::Fallback << QStringList{};
        Desktop noInterface;
        noInterface.shortcutsBackend = false;
        QTest::newRow("no interface")
            << noInterface << QString() << QStringList{} << Expect::Fallback << QStringList{};
        Desktop noService;
        noService.frontend = false;
        QTest::newRow("no service")
            << noService << QString() << QStringList{} << Expect::Fallback << QStringList{};
        QTest::newRow("closed by the desktop")
            << with({}) << QStringLiteral("desktop closes")
            << QStringList{"create", "list", "bind", "closed-by-desktop"} << Expect::Fallback
            << preferred;
        QTest::newRow("portal gone mid-run") << with({}) << QStringLiteral("portal ends")
                                             << createListBind << Expect::Fallback << preferred;
    }
    void globalOrFallback() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        QFETCH(Desktop, desktop);
        QFETCH(QString, event);
        QFETCH(QStringList, asked);
        QFETCH(Expect, expect);
        QFETCH(QStringList, bound);
        startDesktop(desktop);
        if (QTest::currentTestFailed()) return;

        auto keys = services::detail::createPortalKeyState();
        // Nothing is asked before the display opens.
        QTest::qWait(100);
        if (desktop.frontend) QCOMPARE(backendLog(), QStringList{});
        keys->setWatching(true);

        if (event.isEmpty() && expect == Expect::Global) {
            QVERIFY2(waitBound(*keys), qPrintable(backendLog().join(' ')));
        } else if (!event.isEmpty()) {
            QVERIFY2(waitBound(*keys), qPrintable(backendLog().join(' ')));
            QCOMPARE(mock(QStringLiteral("Bound")).arguments().value(0).toStringList(), bound);
            if (event == "desktop closes") {
                QVERIFY(mock(QStringLiteral("CloseSessions")).type() == QDBusMessage::ReplyMessage);
            } else {
                stop(frontend_);
            }
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(keys->name()), QStringLiteral("events"),
                                      10000);
        } else if (desktop.frontend && desktop.shortcutsBackend) {
            // Until the backend was given the session back.
            QTRY_COMPARE_WITH_TIMEOUT(backendLog(), asked, 10000);
        } else {
            // Nothing on the bus to wait for: the error replies come at once.
            QTest::qWait(300);
        }
        if (desktop.frontend) QTRY_COMPARE_WITH_TIMEOUT(backendLog(), asked, 10000);
        if (expect == Expect::Global) {
            QCOMPARE(keys->name(), "portal");
            QCOMPARE(openSessions(), 1u);
            QCOMPARE(mock(QStringLiteral("Bound")).arguments().value(0).toStringList(), bound);
            // A key pressed in another program reaches us through the desktop.
            press("start");
            release("start");
            settle();
            QCOMPARE(keys->query(vk::F2), 0x0001u);
        } else {
            QCOMPARE(keys->name(), "events");
            // Given back, unless the portal that held it is gone.
            if (desktop.frontend && hasOwner(kFrontendName)) QCOMPARE(openSessions(), 0u);
            if (hasOwner(kFrontendName)) {
                press("start");
                release("start");
                settle();
            }
            QCOMPARE(keys->query(vk::F2), 0u);
        }
        // Either way the program's own window hears the keys, once each.
        for (auto [qt, v] :
             {std::pair{Qt::Key_F2, vk::F2}, std::pair{Qt::Key_F3, vk::F3},
              std::pair{Qt::Key_F4, vk::F4}, std::pair{Qt::Key_Escape, vk::Escape}}) {
            tapInOwnWindow(qt);
            QVERIFY(keys->query(v) != 0);
            QCOMPARE(keys->query(v), 0u);
        }
        keys->setWatching(false);
        if (desktop.frontend && hasOwner(kFrontendName)) {
            QTRY_COMPARE_WITH_TIMEOUT(openSessions(), 0u, 10000);
        }
    }

    // The key poll asks every 200 ms: a tap in between is one press; a held key
    // is down until the desktop says it is up, and its repeats add no press.
    void pressAndHold() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        startDesktop({});
        auto keys = services::detail::createPortalKeyState();
        keys->setWatching(true);
        QVERIFY(waitBound(*keys));

        press("reset");
        release("reset");
        settle();
        QCOMPARE(keys->query(vk::F3), 0x0001u);  // pressed since, and up now
        QCOMPARE(keys->query(vk::F3), 0u);
        QCOMPARE(keys->query(vk::F2), 0u);  // other keys untouched
        press("pause");
        release("pause");
        settle();
        QCOMPARE(keys->query(vk::F4), 0x0001u);

        press("close");
        settle();
        QCOMPARE(keys->query(vk::Escape), 0x8001u);
        for (int i = 0; i < 5; ++i) press("close");  // the desktop's key repeat
        settle();
        QCOMPARE(keys->query(vk::Escape), 0x8000u);  // held, no new press
        QCOMPARE(keys->query(vk::Escape), 0x8000u);
        release("close");
        settle();
        QCOMPARE(keys->query(vk::Escape), 0u);

        // A key held when the display closes is not down for the next one.
        press("start");
        settle();
        keys->setWatching(false);
        QCOMPARE(keys->query(vk::F2), 0u);
    }

    // The display's own key poll, with the portal as the process's key state:
    // the session lives exactly as long as the display.
    void theDisplayHoldsTheSession() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        startDesktop({});
        shell::PrepareWindows();
        services::setScreenAwake(std::make_unique<NoAwake>());
        services::setKeyState(services::detail::createPortalKeyState());
        QVERIFY(Layer::instance().load(state::kSettingsWindow, false));
        QTest::qWait(200);
        QCOMPARE(backendLog(), QStringList{});  // the settings window alone takes no keys

        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        QVERIFY2(waitBound(services::keyState()), qPrintable(backendLog().join(' ')));
        QCOMPARE(openSessions(), 1u);
        press("start");
        release("start");
        QTRY_COMPARE_WITH_TIMEOUT(state::isRunning.load(), 1, 5000);
        press("reset");
        release("reset");
        QTRY_COMPARE_WITH_TIMEOUT(state::isRunning.load(), 0, 5000);
        press("close");
        release("close");
        QTRY_VERIFY_WITH_TIMEOUT(!Layer::instance().exists(state::kDisplayWindow), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(openSessions(), 0u, 10000);
        QCOMPARE(services::keyState().name(), "events");

        // Opened again: the same session name, taken up again without asking twice.
        QVERIFY(Layer::instance().load(state::kDisplayWindow, false));
        QVERIFY(waitBound(services::keyState()));
        Layer::instance().widget({state::kDisplayWindow, {}})->close();  // the window manager
        QTRY_VERIFY_WITH_TIMEOUT(!Layer::instance().exists(state::kDisplayWindow), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(openSessions(), 0u, 10000);
        QCOMPARE(backendLog(),
                 (QStringList{"create", "list", "bind", "close", "create", "list", "close"}));
    }

    // A desktop portal that went away and came back (restarted) is taken up again
    // at the next opening, without asking the user a second time.
    void portalBackAtTheNextOpening() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        startDesktop({});
        auto keys = services::detail::createPortalKeyState();
        keys->setWatching(true);
        QVERIFY(waitBound(*keys));
        stop(frontend_);
        stop(backend_);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(keys->name()), QStringLiteral("events"),
                                  10000);
        keys->setWatching(false);
        QTRY_VERIFY_WITH_TIMEOUT(!hasOwner(kFrontendName) && !hasOwner(kBackendName), 10000);
        Desktop again;  // it remembers the shortcuts bound before
        again.backend.insert(
            QStringLiteral("bound"),
            QJsonObject{{"start", "F2"}, {"reset", "F3"}, {"close", "Escape"}, {"pause", "F4"}});
        startDesktop(again);
        keys->setWatching(true);
        QVERIFY2(waitBound(*keys), qPrintable(backendLog().join(' ')));
        QCOMPARE(backendLog(), (QStringList{"create", "list"}));
        press("start");
        release("start");
        settle();
        QCOMPARE(keys->query(vk::F2), 0x0001u);
    }

    // Closed before the portal answered: the session it then makes is given back.
    void closedWhileCreating() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        startDesktop({});
        auto keys = services::detail::createPortalKeyState();
        keys->setWatching(true);
        keys->setWatching(false);
        QTRY_COMPARE_WITH_TIMEOUT(backendLog(), (QStringList{"create", "close"}), 10000);
        QCOMPARE(openSessions(), 0u);
        QCOMPARE(keys->name(), "events");
    }

    // Last: the process-wide key state outlives the application, bound and
    // watching until exit. Its end must need neither Qt nor QtDBus (a crash
    // there fails the test through the exit code).
    void processWideInstance_outlivesTheApplication() {
        if (!g_haveBus) QSKIP("runs with a session bus of its own");
        startDesktop({});
        services::setKeyState(services::detail::createPortalKeyState());
        static const services::KeyWatch watchUntilExit;
        QVERIFY(waitBound(services::keyState()));
        leftInstalled_ = true;
    }

    void noBusAtAll() {
        if (g_haveBus) QSKIP("runs with no session bus (test_keystate_portal_nobus)");
        QVERIFY(!bus().isConnected());
        auto keys = services::detail::createPortalKeyState();
        keys->setWatching(true);
        QCOMPARE(keys->name(), "events");
        tapInOwnWindow(Qt::Key_F2);
        QVERIFY(keys->query(vk::F2) != 0);
        keys->setWatching(false);
    }
};

int main(int argc, char* argv[]) {
    QTemporaryDir dir;
    g_dir = &dir;
    const testsupport::OwnSessionBus ownBus(dir);
    if (ownBus.failed()) return 1;
    g_haveBus = ownBus.running();
    // The frontend must not reach the machine's desktop for anything.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    int rc = 0;
    {
        QApplication app(argc, argv);
        PortalKeyStateTest test;
        rc = QTest::qExec(&test, argc, argv);
        test.stopDesktop();
    }
    return rc;
}

#include "test_keystate_portal.moc"
