#pragma once
// The main of the benchmark programs (bench_main.cpp). Without a display it picks Qt's
// offscreen platform and the software scene graph; it makes the Qt application, runs the
// benchmarks, then prints each summary the program registered (ratios against targets):
//
//     QM_BENCH_SUMMARY([] { std::printf("build 10000 / build 1000: %.2f\n", ...); });

#include <functional>

namespace qm::bench {

bool addSummary(std::function<void()> print);

}  // namespace qm::bench

#define QM_BENCH_SUMMARY_CAT2(a, b) a##b
#define QM_BENCH_SUMMARY_CAT(a, b) QM_BENCH_SUMMARY_CAT2(a, b)
#define QM_BENCH_SUMMARY(...) \
    static const bool QM_BENCH_SUMMARY_CAT(qmBenchSummary, __LINE__) = ::qm::bench::addSummary(__VA_ARGS__)
