/*
 * Gathers summary callbacks while statics initialise, then runs them in registration order after
 * the benchmarks, so they can print figures the benchmarks recorded.
 */
#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <vector>

namespace qm::bench {

namespace {
std::vector<std::function<void()>>& summaries() {
    // Built on first use, so another file's static initialiser can add to it whatever the
    // initialisation order.
    static std::vector<std::function<void()>> all;
    return all;
}
}  // namespace

bool addSummary(std::function<void()> print) {
    summaries().push_back(std::move(print));
    return true;
}

}  // namespace qm::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Set before QGuiApplication, which picks its platform on construction.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // scripts/bench shows what follows this line.
    if (!qm::bench::summaries().empty()) std::printf("summary:\n");
    for (const auto& print : qm::bench::summaries()) print();
    return 0;
}
