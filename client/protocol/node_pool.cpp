#include "protocol/node_pool.h"

#include <mutex>
#include <vector>

namespace qm::detail {
namespace {

constexpr std::size_t kClasses = kPoolClasses;
using Block = PoolBlock;
using FreeList = PoolFreeList;
static_assert(sizeof(Block) <= kPoolSizes[0]);

constexpr std::size_t blockSize(std::size_t cls) { return kPoolSizes[cls]; }

// Blocks move between a thread and the depot about this many bytes at a time; a
// thread keeps at most two batches of each size.
constexpr std::size_t kBatchBytes = 8192;
constexpr std::size_t batchOf(std::size_t cls) { return kBatchBytes / kPoolSizes[cls]; }
constexpr std::size_t spillAt(std::size_t cls) { return 2 * batchOf(cls); }
constexpr std::size_t kBatchesPerChunk = 16;

struct Depot {
    std::mutex lock;
    Block* batches = nullptr;
    // Blocks freed by threads that are shutting down.
    Block* loose = nullptr;
    std::size_t looseCount = 0;
    // Memory not yet cut into blocks, and every chunk ever taken (kept reachable).
    char* carve = nullptr;
    char* carveEnd = nullptr;
    std::vector<void*> chunks;
};

Depot* depots() {
    // Never destroyed: values in static storage may be released after exit starts.
    static Depot* const all = new Depot[kClasses];
    return all;
}

// On thread exit, hands the thread's blocks to the depot; blocks freed on the
// thread after that go straight to the depot.
struct Retirer {
    bool armed = false;
    Retirer() noexcept {}
    ~Retirer();
};
thread_local Retirer retirer;

}  // namespace

// A fresh thread's counts sit one short of the spill mark, so its first free
// takes the slow path, which arms the retirer.
constexpr PoolThreadLists freshLists() {
    PoolThreadLists t{};
    for (std::size_t cls = 0; cls < kClasses; ++cls) t.lists[cls] = {nullptr, spillAt(cls) - 1, spillAt(cls)};
    t.retired = false;
    return t;
}
constinit thread_local PoolThreadLists poolThreadLists = freshLists();

namespace {

void retire(std::size_t cls) {
    FreeList& l = poolThreadLists.lists[cls];
    if (l.head) {
        Block* tail = l.head;
        while (tail->next) tail = tail->next;
        Depot& d = depots()[cls];
        const std::lock_guard<std::mutex> hold(d.lock);
        tail->next = d.loose;
        d.loose = l.head;
        d.looseCount += l.count;
    }
    l.head = nullptr;
    // The next free reaches the spill path, which sees the thread has retired.
    l.count = spillAt(cls) - 1;
}

Retirer::~Retirer() {
    poolThreadLists.retired = true;
    for (std::size_t cls = 0; cls < kClasses; ++cls) retire(cls);
}

Block* newBatch(Depot& d, std::size_t cls, std::size_t& count) {
    if (d.batches) {
        Block* b = d.batches;
        d.batches = b->nextBatch;
        count = b->count;
        return b;
    }
    if (d.loose) {
        Block* b = d.loose;
        count = d.looseCount;
        d.loose = nullptr;
        d.looseCount = 0;
        return b;
    }
    const std::size_t size = blockSize(cls);
    const std::size_t batch = batchOf(cls);
    if (d.carve == d.carveEnd) {
        const std::size_t bytes = size * batch * kBatchesPerChunk;
        d.chunks.reserve(d.chunks.size() + 1);
        d.carve = static_cast<char*>(::operator new(bytes));
        d.carveEnd = d.carve + bytes;
        d.chunks.push_back(d.carve);
    }
    Block* head = nullptr;
    for (std::size_t i = batch; i-- > 0;) head = new (d.carve + i * size) Block{head, nullptr, 0};
    d.carve += size * batch;
    count = batch;
    return head;
}

}  // namespace

void* poolRefill(std::size_t cls) {
    // A thread that has retired (or is retiring) takes memory that may later join the pool.
    if (poolThreadLists.retired) return ::operator new(blockSize(cls));
    retirer.armed = true;
    FreeList& l = poolThreadLists.lists[cls];
    Depot& d = depots()[cls];
    {
        const std::lock_guard<std::mutex> hold(d.lock);
        l.head = newBatch(d, cls, l.count);
    }
    Block* b = l.head;
    l.head = b->next;
    --l.count;
    return b;
}

void poolSpill(std::size_t cls) noexcept {
    FreeList& l = poolThreadLists.lists[cls];
    Depot& d = depots()[cls];
    if (poolThreadLists.retired) {
        Block* b = l.head;
        l.head = nullptr;
        l.count = spillAt(cls) - 1;
        const std::lock_guard<std::mutex> hold(d.lock);
        b->next = d.loose;
        d.loose = b;
        ++d.looseCount;
        return;
    }
    if (!retirer.armed) {
        retirer.armed = true;
        std::size_t n = 0;
        for (Block* b = l.head; b; b = b->next) ++n;
        l.count = n;
        return;
    }
    const std::size_t batch = batchOf(cls);
    Block* first = l.head;
    Block* last = first;
    for (std::size_t i = 1; i < batch; ++i) last = last->next;
    l.head = last->next;
    l.count -= batch;
    last->next = nullptr;
    first->count = batch;
    const std::lock_guard<std::mutex> hold(d.lock);
    first->nextBatch = d.batches;
    d.batches = first;
}

}  // namespace qm::detail
