#pragma once
// Event-loop helpers and real Python peers for the channel tests.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/debug.h"

namespace qm::test {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "transport_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until `done` holds or the time is up; returns whether it held.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    app();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void runFor(int ms) {
    runUntil([] { return false; }, ms);
}

// A peer script from tests/transport/peers, started with Debian's Python. The first
// line it prints ("port N" or "ready") says it is listening.
class Peer {
public:
    Peer(const QString& script, const QStringList& args) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QM_PYTHON),
                       QStringList{QStringLiteral(QM_SOURCE_DIR "/tests/transport/peers/") + script} + args);
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && clock.elapsed() < 15000) {
            if (!process_.waitForReadyRead(200) && process_.state() == QProcess::NotRunning) break;
        }
        firstLine_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~Peer() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ready() const { return !firstLine_.isEmpty(); }
    int port() const { return firstLine_.startsWith(QLatin1String("port ")) ? firstLine_.mid(5).toInt() : 0; }

private:
    QProcess process_;
    QString firstLine_;
};

// Everything a channel reports, as a session would see it.
struct Recorder {
    std::optional<QString> connectResult;
    std::vector<QByteArray> packets;
    int disconnects = 0;
};

// Collects debug lines while alive.
class DebugLines {
public:
    DebugLines() {
        setDebugPrintEnabled(true);
        setDebugSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    ~DebugLines() {
        setDebugSink(nullptr);
        setDebugPrintEnabled(false);
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    bool contains(const std::string& line) const {
        for (const auto& l : lines_) {
            if (l == line) return true;
        }
        return false;
    }
    bool containsPrefix(const std::string& prefix) const {
        for (const auto& l : lines_) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace qm::test
