// A DataTable of 10,000 rows x 6 columns against the same cells shown as a Column of Rows
// of Text, in the same run: build and layout time, memory taken, and the frame time while
// the page scrolls. The table must not be slower than that baseline.
//
// Runs in the caller's display (xvfb-run) or, without one, offscreen with the software
// scene graph.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "core/control.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"

namespace qm {
namespace {

// Both pages are built from these two figures, so they show the same 60,000 body cells under six
// column titles.
constexpr int kRows = 10000;
constexpr int kColumns = 6;

// Means per scene and variant under keys such as "build/table". The benchmarks fill it and main
// reads it after they have run, so the key spelling must match in both places.
std::map<std::string, double> g_figures;

std::string cellText(int r, int c) { return "r" + std::to_string(r) + " c" + std::to_string(c); }

// Ids: page 1, then one id per control counting up.
Map tablePage() {
    // Starts above the fixed ids 1 and 2. The columns take 10 to 15, then a row takes seven ids,
    // its cells first: 16 to 21 for the first row's cells and 22 for the row itself.
    std::int64_t id = 10;
    List columns;
    for (int c = 0; c < kColumns; ++c) columns.push_back(Map{{"_c", "DataColumn"}, {"_i", id++}, {"label", "Column " + std::to_string(c)}});
    List rows;
    for (int r = 0; r < kRows; ++r) {
        List cells;
        for (int c = 0; c < kColumns; ++c) cells.push_back(Map{{"_c", "DataCell"}, {"_i", id++}, {"content", cellText(r, c)}});
        rows.push_back(Map{{"_c", "DataRow"}, {"_i", id++}, {"cells", std::move(cells)}});
    }
    Map table{{"_c", "DataTable"}, {"_i", 2}, {"columns", std::move(columns)}, {"rows", std::move(rows)}};
    return Map{{"_c", "Column"}, {"_i", 1}, {"scroll", "auto"}, {"controls", List{std::move(table)}}};
}

Map columnPage() {
    std::int64_t id = 10;
    List lines;
    // Takes the text source as a generic parameter, so the title line and the body lines can pass
    // different lambdas. The id counter is captured by reference and carries on from line to line.
    auto line = [&](auto text) {
        List texts;
        for (int c = 0; c < kColumns; ++c) texts.push_back(Map{{"_c", "Text"}, {"_i", id++}, {"value", text(c)}, {"width", 120}});
        return Map{{"_c", "Row"}, {"_i", id++}, {"spacing", 56}, {"height", 48}, {"controls", std::move(texts)}};
    };
    lines.push_back(line([](int c) { return "Column " + std::to_string(c); }));
    for (int r = 0; r < kRows; ++r) lines.push_back(line([r](int c) { return cellText(r, c); }));
    return Map{{"_c", "Column"}, {"_i", 1}, {"scroll", "auto"}, {"spacing", 1}, {"controls", std::move(lines)}};
}

// The second field of statm is the resident page count, converted here with 4096 bytes per page:
// 25,600 pages give 100 MB. If the file cannot be read, the zero initial value stays and the
// result is 0.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Indexed by the benchmark argument, in the same order as the choice in page().
const char* kNames[] = {"table", "column"};
Map page(int variant) { return variant == 0 ? tablePage() : columnPage(); }

// Decoding is left out: both pages arrive as the same control maps.
void BM_BuildAndLayout(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    const Map map = page(variant);
    double totalMs = 0, memory = 0;
    for (auto _ : state) {
        // Declared before the root that points to it, so it is destroyed after that root.
        RenderSession session;
        const double before = residentMb();
        const auto start = std::chrono::steady_clock::now();
        auto control = Control::fromMap(map, nullptr);
        ControlRoot root(&session, nullptr);
        root.setControl(control);
        // There is no window in this benchmark to trigger a layout, so it is asked for directly,
        // at a fixed size that is the same for both variants.
        root.layout(BoxConstraints::tight({1200, 800}));
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        memory += residentMb() - before;
    }
    // The figures are means over the iterations; memory is the growth in resident size from just
    // before the control tree is made to just after its layout.
    const double n = static_cast<double>(state.iterations());
    g_figures[std::string("build/") + kNames[variant]] = totalMs / n;
    g_figures[std::string("memory/") + kNames[variant]] = memory / n;
    state.counters["MB"] = memory / n;
}
BENCHMARK(BM_BuildAndLayout)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// A frame per step of a page-long scroll through the middle of the content.
void BM_ScrollFrame(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    QQuickWindow window;
    window.resize(1200, 800);
    RenderSession session;
    auto control = Control::fromMap(page(variant), nullptr);
    auto* root = new ControlRoot(&session, window.contentItem());
    root->setControl(control);
    window.show();
    root->layout(BoxConstraints::tight({1200, 800}));
    benchmark::DoNotOptimize(window.grabWindow());
    // Both pages set "scroll" on their outer column, so the same lookup serves both. Without a
    // scroll item the benchmark stops before it stores a frame figure.
    ScrollItem* view = root->findChild<ScrollItem*>();
    if (!view) return state.SkipWithError("no scroll view");
    // Starting halfway leaves room for the whole run: 60 steps of 40 move 2,400 further down.
    double offset = view->maxExtent() / 2;
    double totalUs = 0;
    int frames = 0;
    for (auto _ : state) {
        offset += 40;
        const auto start = std::chrono::steady_clock::now();
        // The timed span holds the offset change, the events it leaves pending and the grab.
        // Events are processed first so that their work is done before the window is drawn.
        view->setOffset(offset);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.grabWindow());
        totalUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    g_figures[std::string("frame/") + kNames[variant]] = totalUs / frames;
}
BENCHMARK(BM_ScrollFrame)->Arg(0)->Arg(1)->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
    // Both settings must be made before the application object and the first window exist, because
    // Qt picks its platform plugin and graphics backend then. An existing QT_QPA_PLATFORM value is
    // overwritten in this case.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& f = qm::g_figures;
    auto line = [&](const char* what, const char* unit) {
        // A line needs both variants, so a filtered run that measured just one of them prints
        // nothing for that scene. Times of 900 and 1,000 give a ratio of 0.90.
        const std::string t = std::string(what) + "/table", c = std::string(what) + "/column";
        if (!f.count(t) || !f.count(c)) return;
        std::printf("%-7s table %9.2f %s, column of rows %9.2f %s, table / baseline %.2f (target <= 1)\n", what, f[t], unit,
                    f[c], unit, f[c] > 0 ? f[t] / f[c] : 0.0);
    };
    line("build", "ms");
    line("memory", "MB");
    line("frame", "us");
    return 0;
}
