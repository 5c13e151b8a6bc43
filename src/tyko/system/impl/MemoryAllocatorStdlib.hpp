// The C library heap for small blocks, the kernel for large ones; a failure
// throws "no memory for malloc" (calloc, realloc).
//
// Blocks of LARGE_BLOCK bytes or more are mapped from the kernel and unmapped
// when freed, so a freed counting table or cache goes back to the system at
// once. Left to the C library, freed blocks raise its mapping threshold and
// stay resident in its heaps, and a graph build outgrows its memory budget.
// Only the blocks of this allocator are concerned: the policy of the C
// library's heap, which every other allocation of the program uses, is left
// as it is. Each block is preceded by a prefix of alignof(std::max_align_t)
// bytes saying how it was obtained.
#pragma once

#include "tyko/system/IMemory.hpp"

namespace tyko::core::system::impl {

class MemoryAllocatorStdlib : public IMemoryAllocator {
public:
    static constexpr std::size_t LARGE_BLOCK = 4 << 20;

    static MemoryAllocatorStdlib& singleton();

    void* malloc(std::size_t size) override;
    void* calloc(std::uint64_t count, std::size_t size) override;
    void* realloc(void* block, std::size_t size) override;
    void free(void* block) override;
    // The C library heap's free pages go back to the kernel (malloc_trim).
    // That heap is the whole program's: the call concerns every allocation
    // of the process, and changes no policy.
    void releaseFreed() override;

private:
    MemoryAllocatorStdlib() = default;
};

}  // namespace tyko::core::system::impl
