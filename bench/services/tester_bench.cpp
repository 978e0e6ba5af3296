// What a finder costs on a large page: the walk over the on-screen widgets that every
// find and every action does, and a find whose match is the last control.

#include <benchmark/benchmark.h>

#include <QQuickWindow>

#include "core/control.h"
#include "render/control_widget.h"
#include "services/tester.h"

namespace qm {
namespace {

Map page(int n) {
    List children;
    children.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        children.push_back(Map{{"_c", "Text"}, {"_i", 10 + i}, {"value", "item " + std::to_string(i)},
                               {"key", i}});
    return Map{{"_c", "Column"}, {"_i", 1}, {"spacing", 0}, {"scroll", "auto"}, {"controls", std::move(children)}};
}

void BM_FindByText(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RenderSession session;
    QQuickWindow window;
    window.resize(800, 600);
    window.contentItem()->setSize({800, 600});
    auto control = Control::fromMap(page(n), nullptr);
    ControlRoot root(&session, window.contentItem());
    root.setControl(control);
    session.flushBuilds();
    const FinderQuery last{FinderQuery::By::Text, Value("item " + std::to_string(n - 1)), false};
    for (auto _ : state) {
        auto found = findWidgets(window, last);
        benchmark::DoNotOptimize(found);
        if (found.size() != 1) state.SkipWithError("the last control was not found");
    }
    state.SetItemsProcessed(state.iterations() * n);
    root.setControl(nullptr);
}
BENCHMARK(BM_FindByText)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm
