#include "tyko/system/impl/MemoryAllocatorStdlib.hpp"

#include "tyko/system/Exception.hpp"

#include <malloc.h>

#include <cstdlib>

namespace tyko::core::system::impl {

static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "calloc counts are passed on unchanged");

MemoryAllocatorStdlib::MemoryAllocatorStdlib() { mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK); }

MemoryAllocatorStdlib& MemoryAllocatorStdlib::singleton() {
    static MemoryAllocatorStdlib instance;
    return instance;
}

void* MemoryAllocatorStdlib::malloc(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        throw Exception("no memory for malloc");
    }
    return block;
}

void* MemoryAllocatorStdlib::calloc(std::uint64_t count, std::size_t size) {
    void* block = std::calloc(count, size);
    if (block == nullptr) {
        throw Exception("no memory for calloc");
    }
    return block;
}

void* MemoryAllocatorStdlib::realloc(void* block, std::size_t size) {
    void* resized = std::realloc(block, size);
    if (resized == nullptr) {
        throw Exception("no memory for realloc");
    }
    return resized;
}

void MemoryAllocatorStdlib::free(void* block) {
    if (block != nullptr) {
        std::free(block);
    }
}

}  // namespace tyko::core::system::impl
