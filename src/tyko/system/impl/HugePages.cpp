#include "tyko/system/impl/HugePages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tyko::core::system::impl {

void adviseHugePages(void* block, std::size_t size) {
    constexpr std::uintptr_t hugePage = std::uintptr_t{1} << 21;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (start + size) & ~(hugePage - 1);
    if (block == nullptr || last <= first) {
        return;
    }
    // The advice is a hint: its failure changes nothing but speed.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tyko::core::system::impl
