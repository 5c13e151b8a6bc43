// The C library heap; a null result throws "no memory for malloc" (calloc, realloc).
#pragma once

#include "tyko/system/IMemory.hpp"

namespace tyko::core::system::impl {

class MemoryAllocatorStdlib : public IMemoryAllocator {
public:
    static MemoryAllocatorStdlib& singleton();

    void* malloc(std::size_t size) override;
    void* calloc(std::uint64_t count, std::size_t size) override;
    void* realloc(void* block, std::size_t size) override;
    void free(void* block) override;
};

}  // namespace tyko::core::system::impl
