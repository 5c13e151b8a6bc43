// An IMemory that forwards to an allocator and a set of block operations,
// and counts nothing.
#pragma once

#include "tyko/system/IMemory.hpp"

namespace tyko::core::system::impl {

// Splits the memory interface between two collaborators: allocation calls go to the allocator and
// byte operations to the operations object, with arguments and results passed through unchanged. A
// derived class can override the allocation calls and the counters together to add accounting, as
// MemorySizeStore does, and inherit the rest.
class MemoryCommon : public IMemory {
public:
    // Keeps references, not copies, so both objects must outlive this one.
    MemoryCommon(IMemoryAllocator& allocator, IMemoryOperations& operations)
        : allocator_(allocator), operations_(operations) {}

    void* malloc(std::size_t size) override { return allocator_.malloc(size); }
    void* calloc(std::uint64_t count, std::size_t size) override { return allocator_.calloc(count, size); }
    void* realloc(void* block, std::size_t size) override { return allocator_.realloc(block, size); }
    void free(void* block) override { allocator_.free(block); }
    void releaseFreed() override { allocator_.releaseFreed(); }

    // Zero here means not measured, even while blocks are live.
    std::uint64_t getNbBlocks() const override { return 0; }
    std::uint64_t getCurrentUsage() const override { return 0; }
    std::uint64_t getMaximumUsage() const override { return 0; }

    void* memset(void* block, int value, std::uint64_t length) override {
        return operations_.memset(block, value, length);
    }
    void* memcpy(void* destination, const void* source, std::uint64_t length) override {
        return operations_.memcpy(destination, source, length);
    }
    int memcmp(const void* first, const void* second, std::uint64_t length) override {
        return operations_.memcmp(first, second, length);
    }

protected:
    IMemoryAllocator& allocator_;
    IMemoryOperations& operations_;
};

}  // namespace tyko::core::system::impl
