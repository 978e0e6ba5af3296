#include "protocol/node_pool.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

// Under AddressSanitizer every block goes to operator new, so that use after
// free and leaks of values stay visible to it.
#if defined(__SANITIZE_ADDRESS__)
#define QM_POOL_PASSTHROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_POOL_PASSTHROUGH 1
#endif
#endif

namespace qm::detail {
namespace {

// Block sizes 32, 48 and 64: every node is at least 32 bytes.
constexpr std::size_t kMinBlock = 32;
constexpr std::size_t kClasses = (kPoolMaxBlock - kMinBlock) / kPoolGranule + 1;
// Blocks move between a thread and the depot this many at a time; a thread keeps
// at most twice as many of each size.
constexpr std::size_t kBatch = 128;
constexpr std::size_t kBatchesPerChunk = 16;

constexpr std::size_t classOf(std::size_t size) {
    return size <= kMinBlock ? 0 : (size - kMinBlock + kPoolGranule - 1) / kPoolGranule;
}
constexpr std::size_t blockSize(std::size_t cls) { return kMinBlock + cls * kPoolGranule; }
static_assert(blockSize(kClasses - 1) == kPoolMaxBlock);

// A free block. Only `next` is used on a thread's list; the first block of a
// batch in the depot also links the batches and counts its own.
struct Block {
    Block* next;
    Block* nextBatch;
    std::size_t count;
};
static_assert(sizeof(Block) <= kMinBlock);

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

struct FreeList {
    Block* head;
    std::size_t count;
};

// Trivially destructible, so it stays usable while the thread's other
// thread-locals (which may hold values) are destroyed.
struct ThreadLists {
    FreeList lists[kClasses];
    bool retired;
};
// A fresh thread's counts sit one short of the spill mark, so its first free
// takes the slow path, which arms the retirer.
constexpr std::size_t kSpillAt = 2 * kBatch;
static_assert(kClasses == 3);
constinit thread_local ThreadLists tls{{{nullptr, kSpillAt - 1}, {nullptr, kSpillAt - 1}, {nullptr, kSpillAt - 1}}, false};

// On thread exit, hands the thread's blocks to the depot; blocks freed on the
// thread after that go straight to the depot.
struct Retirer {
    bool armed = false;
    Retirer() noexcept {}
    ~Retirer();
};
thread_local Retirer retirer;

void retire(std::size_t cls) {
    FreeList& l = tls.lists[cls];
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
    l.count = kSpillAt - 1;
}

Retirer::~Retirer() {
    tls.retired = true;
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
    if (d.carve == d.carveEnd) {
        const std::size_t bytes = size * kBatch * kBatchesPerChunk;
        d.chunks.reserve(d.chunks.size() + 1);
        d.carve = static_cast<char*>(::operator new(bytes));
        d.carveEnd = d.carve + bytes;
        d.chunks.push_back(d.carve);
    }
    Block* head = nullptr;
    for (std::size_t i = kBatch; i-- > 0;) head = new (d.carve + i * size) Block{head, nullptr, 0};
    d.carve += size * kBatch;
    count = kBatch;
    return head;
}

[[gnu::noinline]] void* refill(std::size_t cls) {
    // A thread that has retired (or is retiring) takes memory that may later join the pool.
    if (tls.retired) return ::operator new(blockSize(cls));
    retirer.armed = true;
    FreeList& l = tls.lists[cls];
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

[[gnu::noinline]] void spill(std::size_t cls) {
    FreeList& l = tls.lists[cls];
    Depot& d = depots()[cls];
    if (tls.retired) {
        Block* b = l.head;
        l.head = nullptr;
        l.count = kSpillAt - 1;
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
    Block* first = l.head;
    Block* last = first;
    for (std::size_t i = 1; i < kBatch; ++i) last = last->next;
    l.head = last->next;
    l.count -= kBatch;
    last->next = nullptr;
    first->count = kBatch;
    const std::lock_guard<std::mutex> hold(d.lock);
    first->nextBatch = d.batches;
    d.batches = first;
}

}  // namespace

void* poolAllocate(std::size_t size) {
#ifdef QM_POOL_PASSTHROUGH
    return ::operator new(size);
#else
    if (size > kPoolMaxBlock) return ::operator new(size);
    const std::size_t cls = classOf(size);
    FreeList& l = tls.lists[cls];
    if (Block* b = l.head) {
        l.head = b->next;
        --l.count;
        return b;
    }
    return refill(cls);
#endif
}

void poolFree(void* block, std::size_t size) noexcept {
#ifdef QM_POOL_PASSTHROUGH
    ::operator delete(block);
#else
    if (size > kPoolMaxBlock) {
        ::operator delete(block);
        return;
    }
    const std::size_t cls = classOf(size);
    FreeList& l = tls.lists[cls];
    l.head = new (block) Block{l.head, nullptr, 0};
    if (++l.count >= kSpillAt) spill(cls);
#endif
}

}  // namespace qm::detail
