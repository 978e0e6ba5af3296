// Build, layout, patch and frame costs of the rendering layer.
//
// Runs in the caller's display (xvfb-run for the frame figures) or, without one,
// on Qt's offscreen platform with the software scene graph.
// Prints the ratios the targets are stated in (linear growth of building, patch
// cost independent of page size) after the runs.

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <map>

#include "core/control.h"
#include "render/control_widget.h"

namespace qm {
namespace {

std::map<std::string, double> g_perIteration;  // microseconds per iteration, by case name

Map page(int n) {
    List children;
    children.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        children.push_back(Map{{"_c", "Container"}, {"_i", 10 + i}, {"width", 20}, {"height", 4}, {"bgcolor", "#336699"}});
    return Map{{"_c", "Column"}, {"_i", 1}, {"spacing", 0}, {"scroll", "auto"}, {"controls", std::move(children)}};
}

const BoxConstraints kScreen = BoxConstraints::tight({800, 600});

void record(benchmark::State& state, const std::string& name, double totalUs) {
    g_perIteration[name] = totalUs / static_cast<double>(state.iterations());
}

double elapsedUs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_BuildAndLayout(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Map tree = page(n);
    RenderSession session;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto control = Control::fromMap(tree, nullptr);
        ControlRoot root(&session, nullptr);
        root.setControl(control);
        root.layout(kScreen);
        total += elapsedUs(start);
        state.PauseTiming();
        root.setControl(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    record(state, "build/" + std::to_string(n), total);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BuildAndLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A patch of one control in a page of n: the control rebuilds, and layout redoes
// only what the change can affect. Arg 1 selects a patch that resizes the control,
// which must re-place its siblings along the line (linear in their number).
void BM_PatchOneProperty(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool resize = state.range(1) != 0;
    RenderSession session;
    auto control = Control::fromMap(page(n), nullptr);
    ControlRoot root(&session, nullptr);
    root.setControl(control);
    root.layout(kScreen);
    auto target = control->children("controls")[static_cast<std::size_t>(n / 2)];
    int flip = 0;
    double total = 0;
    BoxItem* line = root.widget()->boxChild();
    const int layoutsBefore = line->layoutRuns();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool odd = (++flip & 1) != 0;
        if (resize) target->update(Map{{"width", odd ? 30 : 20}}, true);
        else target->update(Map{{"bgcolor", odd ? "#ff0000" : "#00ff00"}, {"padding", odd ? 1 : 0}}, true);
        session.flushBuilds();
        root.layout(kScreen);
        BoxItem::flushLayouts();
        total += elapsedUs(start);
    }
    record(state, std::string(resize ? "resize/" : "patch/") + std::to_string(n), total);
    state.counters["page_layouts_per_patch"] =
        (line->layoutRuns() - layoutsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PatchOneProperty)->Args({10, 0})->Args({10000, 0})->Args({10, 1})->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

// 60 frames drawn while a one-second opacity animation runs on the real clock:
// the animation sets the item's opacity, and the window draws (and reads back,
// as the software renderer draws into an image).
void BM_OpacityAnimation60Frames(benchmark::State& state) {
    QQuickWindow window;
    window.resize(400, 300);
    RenderSession session;
    auto control = Control::fromMap(
        Map{{"_c", "Column"}, {"_i", 1}, {"controls", List{
            Map{{"_c", "Container"}, {"_i", 2}, {"width", 200}, {"height", 200}, {"bgcolor", "#0000ff"}, {"opacity", 1.0},
                {"border_radius", 12}, {"animate_opacity", Map{{"duration", 1000}, {"curve", "easeInOut"}}}}}}},
        nullptr);
    auto* root = new ControlRoot(&session, window.contentItem());
    root->setControl(control);
    window.show();
    // An offscreen window may draw without a polish step; lay the page out here.
    root->layout(BoxConstraints::tight({400, 300}));
    benchmark::DoNotOptimize(window.grabWindow());
    auto target = control->children("controls")[0];
    bool down = true;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        target->update(Map{{"opacity", down ? 0.0 : 1.0}}, true);
        down = !down;
        session.flushBuilds();
        for (int frame = 0; frame < 60; ++frame) {
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(window.grabWindow());
        }
        total += elapsedUs(start);
    }
    record(state, "animation", total);
}
BENCHMARK(BM_OpacityAnimation60Frames)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

QM_BENCH_SUMMARY([] {
    auto& r = qm::g_perIteration;
    auto ratio = [&](const char* a, const char* b) {
        return r.count(a) && r.count(b) && r[b] > 0 ? r[a] / r[b] : 0.0;
    };
    std::printf("build 10000 / build 1000: %.2f (linear growth is 10)\n", ratio("build/10000", "build/1000"));
    std::printf("patch in 10000-control page / in 10-control page: %.2f (target <= 1.5)\n",
                ratio("patch/10000", "patch/10"));
    std::printf("resizing patch, 10000 / 10: %.2f (siblings re-placed; linear by design)\n",
                ratio("resize/10000", "resize/10"));
    if (r.count("animation"))
        std::printf("opacity animation: 60 frames in %.2f ms, %.1f us per frame\n", r["animation"] / 1000,
                    r["animation"] / 60);
});
