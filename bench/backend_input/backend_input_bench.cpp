// What outsized backend input costs: laying out long texts (per character, against a
// 1,000-character text in the same run, so 1.0 is linear) and capturing many animation
// frames (per frame, against one screenshot, with the longest stall of the UI thread).

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "render/guard.h"
#include "render/items/paint_items.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

std::map<std::string, double> g_us;  // microseconds per iteration, by case name

// Words of five letters, a paragraph every `paragraph` characters (0: one paragraph).
QString longText(int chars, int paragraph) {
    QString s;
    s.reserve(chars);
    while (s.size() < chars) s += (paragraph > 0 && s.size() % paragraph >= paragraph - 6) ? u"wordy\n" : u"word ";
    s.truncate(chars);
    return s;
}

void BM_TextLayout(benchmark::State& state) {
    const int chars = static_cast<int>(state.range(0));
    const QString text = longText(chars, static_cast<int>(state.range(1)));
    {
        // Fonts load on the first layout; that is no part of any case.
        TextItem warm;
        warm.setText(QStringLiteral("warm"));
        warm.layout(BoxConstraints{0, 800, 0, kInfinity});
    }
    double total = 0;
    for (auto _ : state) {
        TextItem item;
        const auto start = std::chrono::steady_clock::now();
        item.setText(text);
        item.layout(BoxConstraints{0, 800, 0, kInfinity});
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    g_us["text/" + std::to_string(chars) + "/" + std::to_string(state.range(1))] = total / state.iterations();
}
// One long paragraph, and paragraphs of 500 characters.
BENCHMARK(BM_TextLayout)->Args({1000, 0})->Args({1000, 0})->Args({100000, 0})->Args({2000000, 0})->Args({100000, 500})
    ->Args({2000000, 500})->Unit(benchmark::kMillisecond)->Iterations(1);

// A page method call, answered while the event loop runs; records the longest gap
// between two ticks of a 1 ms timer, i.e. how long the UI thread was held up.
MethodResult callPage(RenderHarness& h, const std::string& method, Map args, double& stallMs) {
    std::optional<MethodResult> result;
    QElapsedTimer gap;
    gap.start();
    stallMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        stallMs = std::max(stallMs, static_cast<double>(gap.restart()));
    });
    tick.start(1);
    h.backend().page()->invokeMethod(method, Value(std::move(args)), std::chrono::seconds(600),
                                     [&](MethodResult r) { result = r; });
    while (!result) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return *result;
}

void BM_Capture(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    RenderHarness h({1280, 1024});
    ControlPtr page = h.backend().page();
    page->update(Map{{"enable_screenshots", true},
                     {"views", List{Map{{"_c", "View"}, {"_i", 10}, {"route", "/"},
                                        {"controls", List{Map{{"_c", "Text"}, {"_i", 11}, {"value", "frames"}}}}}}}},
                 true);
    h.root().setControl(page);
    h.frame();
    double stall = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const MethodResult r = frames == 0
                                   ? callPage(h, "take_screenshot", Map{{"pixel_ratio", 1.0}}, stall)
                                   : callPage(h, "take_animation",
                                              Map{{"frame_delays_ms", List(static_cast<std::size_t>(frames), Value(0))},
                                                  {"pixel_ratio", 1.0}},
                                              stall);
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (r.isError()) state.SkipWithError(r.error->c_str());
    }
    g_us["capture/" + std::to_string(frames)] = total / state.iterations();
    g_us["stall/" + std::to_string(frames)] = stall * 1000;
}
// 0: one screenshot, the baseline.
BENCHMARK(BM_Capture)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    qputenv("QSG_RENDER_LOOP", "basic");
    qm::GuardedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& r = qm::g_us;
    auto perChar = [&](const char* name, double chars) {
        return r.count(name) && r.count("text/1000/0") ? (r[name] / chars) / (r["text/1000/0"] / 1000) : 0.0;
    };
    std::printf("text layout per character against a 1,000-character text (1.0 is linear):\n");
    std::printf("  100,000 in one paragraph: %.2f (%.0f ms)\n", perChar("text/100000/0", 1e5), r["text/100000/0"] / 1000);
    std::printf("  2,000,000 in one paragraph: %.2f (%.0f ms)\n", perChar("text/2000000/0", 2e6),
                r["text/2000000/0"] / 1000);
    std::printf("  2,000,000 in paragraphs of 500: %.2f (%.0f ms)\n", perChar("text/2000000/500", 2e6),
                r["text/2000000/500"] / 1000);
    if (r.count("capture/100") && r.count("capture/0"))
        std::printf("take_animation, 100 frames of 1280x1024: %.0f ms, %.2f screenshots a frame; "
                    "longest UI stall %.0f ms (one screenshot: %.0f ms)\n",
                    r["capture/100"] / 1000, r["capture/100"] / 100 / r["capture/0"], r["stall/100"] / 1000,
                    r["stall/0"] / 1000);
    return 0;
}
