#pragma once
// A session bus of the test's own for the tests that talk D-Bus, or, for their run
// without one (FC_TEST_NO_SESSION_BUS set), no session bus at all.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

namespace fc::testsupport {

// The process is ended with the test, however the test ends.
inline void endsWithTheTest(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Points DBUS_SESSION_BUS_ADDRESS at a dbus-daemon started here, with nothing on
// it but what the test starts or registers: no service files, so a call to a
// missing service fails instead of starting the machine's. With
// FC_TEST_NO_SESSION_BUS set, at a bus that is not there (and no "autolaunch:"
// starting one). Made before the application: nothing may have reached for a
// bus yet. The daemon is killed when this goes.
class OwnSessionBus {
public:
    explicit OwnSessionBus(const QTemporaryDir& dir) {
        if (qEnvironmentVariableIsSet("FC_TEST_NO_SESSION_BUS")) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fc-test-no-bus");
            return;
        }
        process_ = start(dir);
        if (!process_) {
            std::fprintf(stderr, "could not start a dbus-daemon of the test's own\n");
            failed_ = true;
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    ~OwnSessionBus() {
        if (!process_) return;
        process_->kill();
        process_->waitForFinished(10000);
    }
    OwnSessionBus(const OwnSessionBus&) = delete;
    OwnSessionBus& operator=(const OwnSessionBus&) = delete;

    bool failed() const { return failed_; }
    // false for the run without a bus
    bool running() const { return process_ != nullptr; }
    const QString& address() const { return address_; }

private:
    std::unique_ptr<QProcess> start(const QTemporaryDir& dir) {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return nullptr;
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return nullptr;
        file.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/>"
                           "</policy></busconfig>\n")
                .arg(dir.path())
                .toUtf8());
        file.close();
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endsWithTheTest(*process);
        process->start(daemon, {QStringLiteral("--config-file=") + config,
                                QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!process->waitForStarted(10000)) return nullptr;
        while (!process->canReadLine()) {
            if (!process->waitForReadyRead(30000)) return nullptr;
        }
        address_ = QString::fromUtf8(process->readLine()).trimmed();
        return process;
    }

    std::unique_ptr<QProcess> process_;
    QString address_;
    bool failed_ = false;
};

}  // namespace fc::testsupport
