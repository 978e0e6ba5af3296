// Building a scrolling column of text rows: time to build and lay out the whole page,
// and the memory the page holds once built (resident set growth).

#include <benchmark/benchmark.h>

#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/resident_memory.h"
#include "core/control.h"
#include "render/control_widget.h"

namespace qm {
namespace {

Map page(int n, bool rich) {
    List rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Map row{{"_c", "Text"}, {"_i", 10 + i}, {"value", "Row " + std::to_string(i) + " of the list"}};
        // The rich path: ellipsis overflow on one line.
        if (rich) {
            row.set("max_lines", 1);
            row.set("overflow", "ellipsis");
        }
        rows.push_back(std::move(row));
    }
    return Map{{"_c", "Column"}, {"_i", 1}, {"spacing", 0}, {"scroll", "auto"}, {"controls", std::move(rows)}};
}

using bench::residentKb;

void BM_TextColumn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool rich = state.range(1) != 0;
    const Map tree = page(n, rich);
    RenderSession session;
    long grownKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = residentKb();
        state.ResumeTiming();
        auto control = Control::fromMap(tree, nullptr);
        ControlRoot root(&session, nullptr);
        root.setControl(control);
        root.layout(BoxConstraints::tight({800, 600}));
        state.PauseTiming();
        // The first build shows the true cost; later ones reuse memory the allocator kept.
        grownKb = std::max(grownKb, residentKb() - before);
        root.setControl(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["page_kb"] = static_cast<double>(grownKb);
    state.counters["bytes_per_row"] = static_cast<double>(grownKb) * 1024.0 / n;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TextColumn)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm
