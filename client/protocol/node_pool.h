#pragma once
// Small-block pool for what Values are made of: the shared nodes behind texts,
// byte arrays, lists and maps, and the element buffers of small lists and maps.
// Decoding a message makes thousands of these and a patch drops them again; a
// per-thread free list makes each of those a few instructions.
//
// Each thread keeps its own free lists; blocks may be freed on any thread (values
// cross from the bridge worker to the UI thread). A thread whose list grows long
// hands a batch to a shared depot, and a thread that runs dry takes one from it,
// so a thread that only frees does not hoard what another thread keeps making.
// Memory taken for blocks is reused for blocks, never handed back to the system.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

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

// Block sizes: fine steps where nodes and small lists fall, coarser above.
// Requests above the largest go to operator new.
inline constexpr std::size_t kPoolSizes[] = {32, 48, 64, 96, 128, 192, 256, 384, 512};
inline constexpr std::size_t kPoolClasses = std::extent_v<decltype(kPoolSizes)>;
inline constexpr std::size_t kPoolMaxBlock = kPoolSizes[kPoolClasses - 1];

// The class of a request, indexed by its size in 16-byte steps (rounded up).
struct PoolClassTable {
    std::uint8_t of[kPoolMaxBlock / 16 + 1] = {};
    constexpr PoolClassTable() {
        std::size_t cls = 0;
        for (std::size_t step = 0; step <= kPoolMaxBlock / 16; ++step) {
            while (kPoolSizes[cls] < step * 16) ++cls;
            of[step] = static_cast<std::uint8_t>(cls);
        }
    }
};
inline constexpr PoolClassTable kPoolClassTable;
constexpr std::size_t poolClassOf(std::size_t size) { return kPoolClassTable.of[(size + 15) / 16]; }

// A free block. Only `next` is used on a thread's list; the first block of a
// batch in the depot also links the batches and counts its own.
struct PoolBlock {
    PoolBlock* next;
    PoolBlock* nextBatch;
    std::size_t count;
};

struct PoolFreeList {
    PoolBlock* head;
    std::size_t count;
    std::size_t spillAt;  // past this many, a batch goes to the depot
};

// One per thread. Trivially destructible, so it stays usable while the thread's
// other thread-locals (which may hold values) are destroyed.
struct PoolThreadLists {
    PoolFreeList lists[kPoolClasses];
    bool retired;
};
extern constinit thread_local PoolThreadLists poolThreadLists;

void* poolRefill(std::size_t cls);
void poolSpill(std::size_t cls) noexcept;

inline void* poolAllocate(std::size_t size) {
#ifdef QM_POOL_PASSTHROUGH
    return ::operator new(size);
#else
    if (size > kPoolMaxBlock) return ::operator new(size);
    const std::size_t cls = poolClassOf(size);
    PoolFreeList& l = poolThreadLists.lists[cls];
    if (PoolBlock* b = l.head) {
        l.head = b->next;
        --l.count;
        return b;
    }
    return poolRefill(cls);
#endif
}

inline void poolFree(void* block, [[maybe_unused]] std::size_t size) noexcept {
#ifdef QM_POOL_PASSTHROUGH
    ::operator delete(block);
#else
    if (size > kPoolMaxBlock) {
        ::operator delete(block);
        return;
    }
    PoolFreeList& l = poolThreadLists.lists[poolClassOf(size)];
    auto* b = new (block) PoolBlock;
    b->next = l.head;
    l.head = b;
    if (++l.count >= l.spillAt) poolSpill(poolClassOf(size));
#endif
}

// An allocator drawing on the pool, for containers of values.
template <class T>
struct PoolAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(poolAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { poolFree(p, n * sizeof(T)); }

    friend bool operator==(const PoolAllocator&, const PoolAllocator&) noexcept { return true; }
};

}  // namespace qm::detail
