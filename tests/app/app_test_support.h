#pragma once
// What the app tests share: one application object per test process, and waiting on the
// Qt loop for a condition.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace qm::apptest {

// The application (App is QCoreApplication or QGuiApplication), made on first use and never
// torn down: objects of earlier tests may still be queued for deletion.
template <class App>
void ensureApp() {
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new App(argc, argv);
}

// Runs the loop until `done` holds or the time is up; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

inline void pump(int ms) { waitUntil([] { return false; }, ms); }

}  // namespace qm::apptest
