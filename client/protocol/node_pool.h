#pragma once
// Small-block pool for the shared nodes behind Values (texts, byte arrays, lists,
// maps). Decoding a message makes thousands of such nodes and a patch drops them
// again; a per-thread free list makes each of those a few instructions.
//
// Each thread keeps its own free lists; blocks may be freed on any thread (values
// cross from the bridge worker to the UI thread). A thread whose list grows long
// hands a batch to a shared depot, and a thread that runs dry takes one from it,
// so a thread that only frees does not hoard what another thread keeps making.
// Memory taken for blocks is reused for blocks, never handed back to the system.

#include <cstddef>

namespace qm::detail {

// Block sizes the pool serves; larger requests go to operator new.
inline constexpr std::size_t kPoolGranule = 16;
inline constexpr std::size_t kPoolMaxBlock = 64;

void* poolAllocate(std::size_t size);
void poolFree(void* block, std::size_t size) noexcept;

}  // namespace qm::detail
