#pragma once
// A page whose "_services" list holds the given service controls, shown in a real window,
// with calls going through the control's method path as a backend's do.

#include <QElapsedTimer>

#include "services/window.h"
#include "tests/render/render_harness.h"

namespace qm {

struct DeviceFixture {
    RenderHarness h{{200, 120}};
    ControlPtr page = h.backend().page();

    // `services`: {type, id} and extra properties per control.
    explicit DeviceFixture(List services) {
        setDesktopWindow(&h.window());
        page->update(Map{{"_services", Map{{"_c", "ServiceRegistry"}, {"_i", 5}, {"_services", std::move(services)}}},
                         {"views", List{Map{{"_c", "View"}, {"_i", 10}, {"route", "/"}}}}},
                     true);
        h.root().setControl(page);
        h.frame();
    }
    ~DeviceFixture() { setDesktopWindow(nullptr); }

    MethodResult call(std::int64_t id, const std::string& method, Map args = {}, int timeoutMs = 4000) {
        return h.call(id, method, Value(std::move(args)), timeoutMs);
    }
    // The value of a call that must succeed.
    Value value(std::int64_t id, const std::string& method, Map args = {}) {
        MethodResult r = call(id, method, std::move(args));
        EXPECT_FALSE(r.error) << method << ": " << r.error.value_or("");
        return r.value;
    }
    std::string error(std::int64_t id, const std::string& method, Map args = {}) {
        return call(id, method, std::move(args)).error.value_or("(no error)");
    }
    // Sets a service control's properties as a patch does.
    void set(std::int64_t id, Map props) {
        h.control(id)->update(props, true);
        h.frame();
    }
    // Events the control sent, by name.
    std::vector<Value> events(std::int64_t id, const std::string& name) {
        std::vector<Value> out;
        for (auto& e : h.events())
            if (e.target == id && e.name == name) out.push_back(e.data);
        return out;
    }
    template <class F>
    bool waitFor(F done, int ms = 4000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) h.pump(20);
        return done();
    }
};

inline Map service(const char* type, std::int64_t id, Map extra = {}) {
    Map m{{"_c", type}, {"_i", id}};
    for (const auto& [k, v] : extra) m.set(std::string(k), v);
    return m;
}

}  // namespace qm
