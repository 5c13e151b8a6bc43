// The C library heap; a null result throws "no memory for malloc" (calloc, realloc).
// Blocks of LARGE_BLOCK bytes or more are mapped from the kernel and unmapped
// when freed, for every allocation of the process from the service's creation
// on: the C library would otherwise raise its mapping threshold after the
// first large block is freed and keep later ones in its heaps, where freed
// counting tables and caches stay resident and a graph build outgrows its
// memory budget.
#pragma once

#include "tyko/system/IMemory.hpp"

namespace tyko::core::system::impl {

class MemoryAllocatorStdlib : public IMemoryAllocator {
public:
    static constexpr int LARGE_BLOCK = 4 << 20;

    static MemoryAllocatorStdlib& singleton();

    void* malloc(std::size_t size) override;
    void* calloc(std::uint64_t count, std::size_t size) override;
    void* realloc(void* block, std::size_t size) override;
    void free(void* block) override;

private:
    MemoryAllocatorStdlib();
};

}  // namespace tyko::core::system::impl
