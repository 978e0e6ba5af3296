#pragma once
// Shared helpers for the core tests: an event loop, control-map builders and a
// recorder of which controls were notified, in order.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "core/backend.h"
#include "core/control.h"

namespace qm::test {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "core_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *instance;
}

// Runs the event loop until `done` holds or the time is up; returns whether it held.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    app();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void runFor(int ms) { runUntil([] { return false; }, ms); }

// A control map: {"_c": type, "_i": id, ...props}.
inline Value ctl(const char* type, std::int64_t id, Map props = {}) {
    Map m{{"_c", type}, {"_i", id}};
    for (auto& [k, v] : props) m.append(k, v);
    return Value(std::move(m));
}

// Ids of notified controls, in order, for every control reachable from `root` now.
class NotifyRecorder {
public:
    explicit NotifyRecorder(const ControlPtr& root) { watch(Value(std::shared_ptr<ValueObject>(root))); }
    std::vector<std::int64_t> ids;

private:
    void watch(const Value& v) {
        if (auto c = Control::controlOf(v)) {
            c->addListener([this, id = c->id()] { ids.push_back(id); });
            for (const auto& [k, p] : c->properties()) watch(p);
        } else if (auto* l = v.ifList()) {
            for (const auto& e : *l) watch(e);
        } else if (auto* m = v.ifMap()) {
            for (const auto& [k, e] : *m) watch(e);
        }
    }
};

// A backend that is never connected: a home for trees built in tests.
inline std::shared_ptr<RuvoBackend> offlineBackend() {
    app();
    RuvoBackendOptions o;
    o.channelBuilder = [](auto, auto) { return std::unique_ptr<RuvoBackendChannel>(); };
    return RuvoBackend::create(std::move(o));
}

}  // namespace qm::test
