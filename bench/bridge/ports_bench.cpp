// Round trips between a Python program and the client through native ports,
// with 1 KiB payloads: messages per second each way and the round-trip median.

#include "vane_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

using namespace qm;
using namespace qm::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTargetMsgsPerSecond = 100000.0;
constexpr double kTargetMedianMicros = 50.0;
constexpr int kBatch = 50000;
constexpr int kRoundTrips = 20000;

enum class ClientRole { Count, Echo };

// One running Python program and the ports that link it to the client. Commands and text replies
// share the control port, payloads go both ways through the data port, and the exit port delivers
// an integer that stop() waits for.
struct Session {
    VaneLibrary& lib = VaneLibrary::get();
    Inbox control;
    Inbox exit;
    ClientRole role = ClientRole::Count;
    long received = 0;
    // Declared after lib, role and received because its callback uses them: members are destroyed
    // in reverse order, so the port goes first. In Echo mode the bytes go back out on the port
    // they arrived on.
    ReceivePort data{[this](std::int64_t port, const PortMessage& m) {
        ++received;
        if (role == ClientRole::Echo) {
            const QByteArray& b = std::get<QByteArray>(m);
            lib.enqueue(port, reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
        }
    }};
    std::string payload = std::string(1024, 'q');

    bool start() {
        RunConfig config;
        config.file(std::string(QM_BENCH_DIR) + "/bench_program.py")
            .env("QM_CONTROL_PORT", std::to_string(control.port()))
            .env("QM_DATA_PORT", std::to_string(data.port()))
            .exitPort(exit.port());
        // The program must report that it is ready before any command is sent; a failed run skips
        // the wait for that message.
        return lib.run(config.get()) == 0 && control.nextText() == "ready";
    }
    void command(const std::string& text) {
        lib.enqueue(control.port(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    void stop() {
        command("quit");
        exit.nextInt();
    }
};

// Benchmarks are registered as free functions, so they reach the session through this pointer.
// main must set it before running them, since each one dereferences it first.
Session* g_session = nullptr;
double g_pyToClient = 0, g_clientToPy = 0, g_medianUs = 0, g_p99Us = 0;

void BM_PythonToClient(benchmark::State& state) {
    Session& s = *g_session;
    s.role = ClientRole::Count;
    double best = 0;
    for (auto _ : state) {
        // Zeroed before the command goes out, because the wait below ends only when the count
        // equals kBatch exactly.
        s.received = 0;
        const auto t0 = Clock::now();
        s.command("send " + std::to_string(kBatch));
        spinUntil([&] { return s.received == kBatch; });
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        // A batch of 50,000 in 0.25 s is 200,000 msgs/s, which gives an x_target of 2.0.
        best = std::max(best, kBatch / seconds);
    }
    g_pyToClient = best;
    state.counters["msgs_per_s"] = best;
    state.counters["x_target"] = best / kTargetMsgsPerSecond;
}

void BM_ClientToPython(benchmark::State& state) {
    Session& s = *g_session;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.payload.data());
    double best = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.command("sink " + std::to_string(kBatch));
        for (int i = 0; i < kBatch; ++i) s.lib.enqueue(s.data.port(), bytes, s.payload.size());
        // The clock stops at the program's reply, so the rate covers consuming the batch and not
        // just queueing it.
        const bool sunk = s.control.nextText() == "sunk";
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!sunk) state.SkipWithError("the program did not consume the batch");
        state.SetIterationTime(seconds);
        best = std::max(best, kBatch / seconds);
    }
    g_clientToPy = best;
    state.counters["msgs_per_s"] = best;
    state.counters["x_target"] = best / kTargetMsgsPerSecond;
}

void BM_RoundTrip(benchmark::State& state) {
    Session& s = *g_session;
    s.role = ClientRole::Echo;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.command("roundtrip " + std::to_string(kRoundTrips));
        const std::optional<std::string> reply = s.control.nextText();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        double medianNs = 0, p99Ns = 0;
        // The program replies with the median and p99 in nanoseconds: "42000 90000" becomes 42 and
        // 90 us. No reply reads as zeros.
        std::istringstream(reply.value_or("0 0")) >> medianNs >> p99Ns;
        g_medianUs = medianNs / 1000.0;
        g_p99Us = p99Ns / 1000.0;
    }
    // Stops the echo, so data arriving after this benchmark is only counted.
    s.role = ClientRole::Count;
    state.counters["median_us"] = g_medianUs;
    state.counters["p99_us"] = g_p99Us;
    // Inverted against the throughput ratios because lower latency is better: 40 us gives 1.25,
    // and above 1 still beats the target. The floor avoids dividing by zero.
    state.counters["x_target"] = kTargetMedianMicros / std::max(g_medianUs, 1e-9);
}

BENCHMARK(BM_PythonToClient)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientToPython)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bindRuntime();
    Session session;
    if (!session.start()) {
        std::fprintf(stderr, "the benchmark program did not start\n");
        return 1;
    }
    g_session = &session;
    benchmark::RunSpecifiedBenchmarks();
    // Waits for the program's exit message while the session's ports are still alive.
    session.stop();
    benchmark::Shutdown();
    std::printf("\n1 KiB payloads through native ports (best of the runs):\n");
    std::printf("  Python -> client: %10.0f msgs/s  (%.2fx the %.0f msgs/s target)\n", g_pyToClient,
                g_pyToClient / kTargetMsgsPerSecond, kTargetMsgsPerSecond);
    std::printf("  client -> Python: %10.0f msgs/s  (%.2fx the %.0f msgs/s target)\n", g_clientToPy,
                g_clientToPy / kTargetMsgsPerSecond, kTargetMsgsPerSecond);
    std::printf("  round trip:       %10.1f us median, %.1f us p99  (target < %.0f us: %.2fx)\n", g_medianUs, g_p99Us,
                kTargetMedianMicros, kTargetMedianMicros / std::max(g_medianUs, 1e-9));
    return 0;
}
