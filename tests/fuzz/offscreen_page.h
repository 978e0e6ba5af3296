#pragma once
// The offscreen window of the rendering fuzzers: the software renderer, debug lines off,
// and a Column (id 1) whose children each fuzzer replaces.

#include <QCoreApplication>
#include <QEvent>

#include "protocol/debug.h"
#include "tests/render/render_harness.h"

namespace qm {

inline RenderHarness& offscreenPage() {
    static RenderHarness* h = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        setDebugPrintEnabled(false);
        auto* harness = new RenderHarness({400, 300});
        harness->show(ctl("Column", 1));
        return harness;
    }();
    return *h;
}

// Shows `children` in the page and draws them.
inline void showInPage(RenderHarness& h, const List& children) {
    h.update(1, Map{{"controls", children}});
    h.frame();
}

// Releases what the run let go of; finished items and timers wait for deferred deletion.
inline void endRun(RenderHarness& h) {
    h.clearSent();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qm
