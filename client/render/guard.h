#pragma once
// The last line of defence between our code and Qt. Qt cannot unwind through its own
// frames, so an exception leaving a polish step, an event handler, a timer or a slot
// would end the process. Each such boundary runs its work through `guardBoundary`,
// which stops the exception there: a debug line says where, and the nearest control
// widget above the object shows the message in its error box until its control changes.
//
// Polish steps call it themselves (BoxItem, ControlWidget, ControlRoot); input events,
// timers and queued slots are delivered through GuardedApplication::notify.

#include <QGuiApplication>

#include <exception>
#include <utility>

namespace qm {

// Reports an exception stopped at `boundary` ("polish", "event", ...) while `context`
// was doing its work. Never throws.
void reportBoundaryFailure(QObject* context, const char* boundary, const char* what) noexcept;

// Runs `fn`; returns false when it threw (the exception was reported and dropped).
template <class F>
bool guardBoundary(QObject* context, const char* boundary, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (const std::exception& e) {
        reportBoundaryFailure(context, boundary, e.what());
    } catch (...) {
        reportBoundaryFailure(context, boundary, "unknown exception");
    }
    return false;
}

// The application object of every client process: event delivery (input, timers,
// queued slots and what they emit) runs through the guard.
class GuardedApplication : public QGuiApplication {
public:
    GuardedApplication(int& argc, char** argv) : QGuiApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace qm
