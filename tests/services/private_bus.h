#pragma once
// A private D-Bus bus for a test program, standing in for both the session and the system
// bus so tests never reach the machine's own daemons, and Python services run on it.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <mutex>
#include <string>
#include <vector>

#include "protocol/debug.h"

namespace qm {

// Register once per test program: ::testing::AddGlobalTestEnvironment(new PrivateBus).
class PrivateBus final : public ::testing::Environment {
public:
    void SetUp() override {
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus_.waitForStarted(5000));
        ASSERT_TRUE(bus_.waitForReadyRead(5000));
        const QByteArray address = bus_.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    }
    void TearDown() override {
        bus_.terminate();
        bus_.waitForFinished(3000);
    }

private:
    QProcess bus_;
};

// A Python program serving `busName` on the private bus, up while the object lives.
class BusDaemon {
public:
    BusDaemon(const QString& busName, const QStringList& pythonArgs) {
        // Such services log every call; only their errors are worth keeping.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QM_PYTHON), pythonArgs);
        process_.waitForStarted(5000);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && !QDBusConnection::sessionBus().interface()->isServiceRegistered(busName))
            QThread::msleep(20);
        EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(busName)) << busName.toStdString();
    }
    ~BusDaemon() {
        process_.terminate();
        process_.waitForFinished(3000);
    }

private:
    QProcess process_;
};

// A python3-dbusmock daemon (a template, or a bare object to fill in).
class MockDaemon : public BusDaemon {
public:
    MockDaemon(const QString& busName, QStringList args)
        : BusDaemon(busName, QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + args) {}
};

// The debug lines written while it lives.
class DebugLines {
public:
    DebugLines() {
        setDebugPrintEnabled(true);
        setDebugSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~DebugLines() {
        setDebugSink({});
        setDebugPrintEnabled(false);
    }
    bool has(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace qm
