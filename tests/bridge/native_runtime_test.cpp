// The client's native ports: delivery on the UI loop, in post order, from any
// thread; refusals for closed ports; closing and nesting during delivery.

#include "app/native_runtime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace qm;

namespace {

// Qt keeps references to argc and argv, so they are static and live as long as the application. It
// is built on the first call and never deleted, and the thread making that call becomes the UI
// thread.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "native_runtime_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

// Polls instead of blocking: each turn handles pending events, then sleeps 100 microseconds. A
// message that never comes gives false after 20 seconds instead of a hang. Call it on the
// application's thread, since deliveries run inside processEvents.
bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

class NativeRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    NativeRuntime& rt = NativeRuntime::instance();
};

TEST_F(NativeRuntimeTest, PostsFromManyThreadsArriveInPostOrderOnTheUiThread) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    std::vector<std::int64_t> ints;
    bool onUiThread = true;
    // The handler runs on the thread that runs this test, so ints and onUiThread need no lock;
    // allPosted is written by the posting threads and is atomic.
    ReceivePort port([&](std::int64_t, const PortMessage& m) {
        onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        ints.push_back(std::get<std::int64_t>(m));
    });
    std::atomic<bool> allPosted{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Packs thread and sequence into one number: thread 3's sixth post is 3000005.
                // kPerThread must not exceed 1000000, or the threads' ranges would overlap.
                if (!rt.postInt(port.port(), std::int64_t(t) * 1000000 + i)) allPosted = false;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_TRUE(allPosted);
    ASSERT_TRUE(spinUntil([&] { return ints.size() == std::size_t(kThreads) * kPerThread; }));
    EXPECT_TRUE(onUiThread);
    // Starting at -1 makes 0 the first value expected from each thread. Since last + 1 must match
    // exactly, a lost, repeated or swapped message fails; how the threads interleave is left open.
    std::vector<std::int64_t> last(kThreads, -1);
    for (std::int64_t v : ints) {
        const auto t = static_cast<std::size_t>(v / 1000000);
        ASSERT_EQ(v % 1000000, last[t] + 1) << "thread " << t << " out of order";
        last[t] = v % 1000000;
    }
}

TEST_F(NativeRuntimeTest, BytesAreCopiedAndRefusalsAreReported) {
    std::vector<QByteArray> got;
    ReceivePort port([&](std::int64_t, const PortMessage& m) { got.push_back(std::get<QByteArray>(m)); });
    std::uint8_t buffer[3] = {'a', 'b', 0};
    struct Case {
        const std::uint8_t* data;
        std::size_t length;
        std::int64_t port;
        bool accepted;
    };
    // The first two cases are the accepted ones, so two messages must arrive below. Null data is
    // fine with length 0 but refused with length 2.
    const Case cases[] = {
        {buffer, 3, port.port(), true},
        {nullptr, 0, port.port(), true},  // empty message
        {nullptr, 2, port.port(), false},
        {buffer, 1, port.port() + 1000, false},  // never opened
        {buffer, 1, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(rt.postBytes(c.port, c.data, c.length), c.accepted) << c.length;
    buffer[0] = 'z';  // the post already copied it
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0], QByteArray("ab\0", 3));
    EXPECT_TRUE(got[1].isEmpty());

    // Kept so the refusals are checked against a number that was open a moment ago.
    const std::int64_t number = port.port();
    port.close();
    EXPECT_FALSE(rt.isOpen(number));
    EXPECT_FALSE(rt.postInt(number, 1));
    port.close();  // idempotent
}

TEST_F(NativeRuntimeTest, ClosingAndNestedLoopsDuringDelivery) {
    std::vector<std::string> log;
    std::unique_ptr<ReceivePort> a, b;
    a = std::make_unique<ReceivePort>([&](std::int64_t, const PortMessage& m) {
        const auto v = std::get<std::int64_t>(m);
        log.push_back("a" + std::to_string(v));
        if (v == 0) {
            // Posts during delivery and a nested loop keep the post order.
            rt.postInt(a->port(), 100);
            QCoreApplication::processEvents();
        }
        if (v == 1) a->close();  // the rest of a's batch is dropped
    });
    b = std::make_unique<ReceivePort>([&](std::int64_t, const PortMessage& m) {
        log.push_back("b" + std::to_string(std::get<std::int64_t>(m)));
    });
    // Queues a0 b0 a1 b1 a2 b2, and handling a0 posts a100 behind them. Closing a at a1 drops a2
    // and a100, which leaves a0 b0 a1 b1 b2.
    for (int i = 0; i < 3; ++i) {
        rt.postInt(a->port(), i);
        rt.postInt(b->port(), i);
    }
    ASSERT_TRUE(spinUntil([&] { return log.size() >= 5; }));
    // One more turn gives a wrongly kept a2 or a100 the chance to show up before the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "a1", "b1", "b2"}));

    // Messages queued for a port that closes before the loop runs are dropped.
    std::vector<std::int64_t> late;
    auto c = std::make_unique<ReceivePort>([&](std::int64_t, const PortMessage& m) { late.push_back(std::get<std::int64_t>(m)); });
    EXPECT_TRUE(rt.postInt(c->port(), 9));
    c.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(late.empty());
}

}  // namespace
