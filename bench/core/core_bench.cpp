// Session core costs: building a large initial page against decoding it, a one-property
// patch on a large tree against a small one, and the memory a small control costs beyond
// its property values. Prints the ratios after the runs.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "core/backend.h"
#include "protocol/codec.h"

// ---- live-byte counting, for the memory figure ----------------------------------------

namespace {
// Bytes in blocks that came from the operator new below and have not been deleted yet; memory
// taken straight from malloc does not count. It is atomic because the replaced operators serve
// every thread. bytesPerControl uses differences between two readings, not the total.
std::atomic<long long> gLiveBytes{0};
}

// A request for zero bytes becomes one byte, because malloc(0) may return null and null means
// failure here. The count uses the block's usable size rather than n, since operator delete can
// ask for that same figure from the bare pointer.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    gLiveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size has to be read before free, after which the pointer may no longer be queried.
    gLiveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
// The size passed in is ignored: the usable size was added, so that is what must be taken off.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace qm;

class NullChannel final : public RuvoBackendChannel {
public:
    // Calls back before it returns, so runningBackend needs no event loop to get through connect.
    void connect(OnConnected done) override { done(QString()); }
    void send(const QByteArray&) override {}
    void disconnect() override {}
    bool isLocalConnection() const override { return true; }
    int defaultReconnectIntervalMs() const override { return 1000; }
};

QCoreApplication& app() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so both
    // must live as long as the instance.
    static int argc = 1;
    static char name[] = "core_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

std::shared_ptr<RuvoBackend> runningBackend() {
    app();
    RuvoBackendOptions o;
    o.channelBuilder = [](auto, auto) { return std::make_unique<NullChannel>(); };
    auto b = RuvoBackend::create(std::move(o));
    b->connect();
    b->handleMessage(Message{MessageAction::registerClient, Map{{"page_patch", Map{}}}});
    return b;
}

// A typical small control.
Value text(std::int64_t id) {
    return Map{{"_c", "Text"}, {"_i", id}, {"value", "Item " + std::to_string(id)}, {"size", 14}, {"selectable", true}};
}

// `count` controls: columns of 99 texts each (a column counts as a control too).
Map pageWithControls(int count) {
    List columns;
    std::int64_t id = 100;
    int made = 0;
    while (made < count) {
        List texts;
        // The column takes its id before its texts, so ids run without gaps from 100 to 100 +
        // count - 1. A count of 10 gives column 100 with texts 101 to 109; 10,000 gives 100 full
        // columns ending at id 10099.
        const std::int64_t columnId = id++;
        ++made;
        for (int i = 0; i < 99 && made < count; ++i, ++made) texts.push_back(text(id++));
        columns.push_back(Map{{"_c", "Column"}, {"_i", columnId}, {"spacing", 4}, {"controls", std::move(texts)}});
    }
    return Map{{"controls", std::move(columns)}};
}

const Bytes& initialPagePacket() {
    // Encoded once, on first use, so that decoding and building are measured on the same page.
    static const Bytes bytes = encodeMsgpack(
        Message{MessageAction::registerClient, Map{{"session_id", "s"}, {"page_patch", pageWithControls(10000)}}}.toList());
    return bytes;
}

void BM_DecodeInitialPage(benchmark::State& state) {
    const Bytes& bytes = initialPagePacket();
    for (auto _ : state) {
        Value v = decodeMsgpack(bytes);
        benchmark::DoNotOptimize(v);
        state.PauseTiming();
        v = Value();  // release is not part of decoding
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DecodeInitialPage)->Unit(benchmark::kMillisecond);

void BM_BuildInitialPageTree(benchmark::State& state) {
    const Message m = Message::fromList(decodeMsgpack(initialPagePacket()));
    for (auto _ : state) {
        // Each iteration fills a new backend, made while the clock is stopped, because updating a
        // page that already holds the tree would be different work.
        state.PauseTiming();
        auto backend = runningBackend();
        state.ResumeTiming();
        backend->page()->update(m.body.get("page_patch").asMap(), true);
        state.PauseTiming();
        // 10099 is the last id pageWithControls(10000) hands out, so finding it shows that the
        // build reached the end of the page.
        if (!backend->findControl(10099)) state.SkipWithError("tree not built");
        backend.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildInitialPageTree)->Unit(benchmark::kMillisecond);

void BM_SinglePropertyPatch(benchmark::State& state) {
    const int controls = static_cast<int>(state.range(0));
    auto backend = runningBackend();
    backend->page()->update(pageWithControls(controls), true);
    const std::int64_t target = 100 + controls / 2;  // somewhere in the middle
    // Both messages are made before the loop and differ only in the value they set. Sending them
    // in turn (b, a, b, ...) means no patch repeats the value set just before it.
    Message patches[2];
    for (int i = 0; i < 2; ++i)
        patches[i] = Message{MessageAction::patchControl,
                             Map{{"id", target}, {"patch", List{List{0}, List{0, 0, "value", i ? "a" : "b"}}}}};
    int flip = 0;
    for (auto _ : state) backend->handleMessage(patches[flip ^= 1]);
}
BENCHMARK(BM_SinglePropertyPatch)->Arg(10)->Arg(10000);

// Bytes a control costs beyond the same property values held in a plain map.
double bytesPerControl() {
    constexpr int kCount = 10000;
    List maps;
    for (int i = 0; i < kCount; ++i) maps.push_back(text(1000 + i));
    auto backend = runningBackend();

    long long before = gLiveBytes;
    List plain;
    // Reserving up front keeps spare capacity from list growth out of the values-only figure.
    plain.reserve(kCount);
    for (const auto& m : maps) {
        Map copy;
        for (const auto& [k, v] : m.asMap())
            if (k != "_c" && k != "_i") copy.append(k, v);
        plain.push_back(std::move(copy));
    }
    const long long valuesOnly = gLiveBytes - before;

    // The plain copies stay alive until the function returns, so they are in both of the next
    // readings and cancel out.
    before = gLiveBytes;
    backend->page()->update(Map{{"controls", maps}}, false);
    const long long asControls = gLiveBytes - before;
    // For example, 9,000,000 bytes as controls against 4,000,000 as plain values gives 500 bytes
    // per control.
    return static_cast<double>(asControls - valuesOnly) / kCount;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    app();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.perIteration;
    // Gives -1 when either benchmark did not run, for instance because of a filter, or when the
    // divisor is zero. Both names must use the same time unit, as the stored times are in the unit
    // of their benchmark.
    auto ratio = [&](const char* a, const char* b) {
        return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : -1.0;
    };
    std::printf("\nbuild 10,000-control tree / decode its bytes: %.2fx (target <= 2x)\n",
                ratio("BM_BuildInitialPageTree", "BM_DecodeInitialPage"));
    std::printf("patch on 10,000-control tree / on 10-control tree: %.2fx (target <= 1.5x)\n",
                ratio("BM_SinglePropertyPatch/10000", "BM_SinglePropertyPatch/10"));
    std::printf("memory per small control beyond its values: %.0f bytes (target <= 600)\n", bytesPerControl());
    benchmark::Shutdown();
    return 0;
}
