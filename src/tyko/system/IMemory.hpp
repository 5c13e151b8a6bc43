// The memory service behind System::memory(): allocation through a counting
// layer, and the three block operations. Sizes are size_t; a request whose
// size overflows is refused with the operation's "no memory for ..." text.
// Blocks are aligned for any fundamental type (alignof(std::max_align_t)).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tyko::core::system {

class IMemoryAllocator {
public:
    virtual void* malloc(std::size_t size) = 0;
    virtual void* calloc(std::uint64_t count, std::size_t size) = 0;
    virtual void* realloc(void* block, std::size_t size) = 0;
    virtual void free(void* block) = 0;
    // Gives the free memory that the allocator keeps back to the system,
    // before a step whose peak would otherwise carry it; nothing by
    // default.
    virtual void releaseFreed() {}
    virtual ~IMemoryAllocator() = default;
};

class IMemoryOperations {
public:
    virtual void* memset(void* block, int value, std::uint64_t length) = 0;
    virtual void* memcpy(void* destination, const void* source, std::uint64_t length) = 0;
    virtual int memcmp(const void* first, const void* second, std::uint64_t length) = 0;
    virtual ~IMemoryOperations() = default;
};

class IMemory : public IMemoryAllocator, public IMemoryOperations {
public:
    ~IMemory() override = default;
    // Live blocks, bytes currently charged, and the high-water mark of the latter.
    virtual std::uint64_t getNbBlocks() const = 0;
    virtual std::uint64_t getCurrentUsage() const = 0;
    virtual std::uint64_t getMaximumUsage() const = 0;
};

}  // namespace tyko::core::system
