// The memory service behind System::memory(): counts live blocks and bytes.
//
// Each block is preceded, in the same allocation, by a header of
// alignof(std::max_align_t) bytes holding the amount charged for it, so
// the caller's pointer keeps the allocator's alignment (128-bit k-mer values
// need 16 bytes). malloc charges size + 4 and realloc charges size, the
// historical accounting; free subtracts what the header says, so the usage is
// always the sum of the live headers. No lock: counters are atomic.
#pragma once

#include "tyko/system/impl/MemoryCommon.hpp"

#include <atomic>
#include <cstddef>

namespace tyko::core::system::impl {

class MemorySizeStore : public MemoryCommon {
public:
    // Bytes in front of every block.
    static constexpr std::size_t HeaderSize = alignof(std::max_align_t);
    // What malloc charges beyond the size asked for.
    static constexpr std::uint64_t MallocCharge = 4;

    using MemoryCommon::MemoryCommon;

    // A size that overflows with the header is refused with the operation's
    // exception, before any counter changes; so is an allocator failure.
    void* malloc(std::size_t size) override;
    // malloc(count * size); a product that overflows throws "no memory for calloc".
    // Contents are not cleared.
    void* calloc(std::uint64_t count, std::size_t size) override;
    // A null block is allocated without counting a new block.
    void* realloc(void* block, std::size_t size) override;
    void free(void* block) override;

    std::uint64_t getNbBlocks() const override { return nbBlocks_.load(std::memory_order_relaxed); }
    std::uint64_t getCurrentUsage() const override { return currentUsage_.load(std::memory_order_relaxed); }
    std::uint64_t getMaximumUsage() const override { return maximumUsage_.load(std::memory_order_relaxed); }

private:
    void charge(std::uint64_t amount);
    void release(std::uint64_t amount);

    std::atomic<std::uint64_t> nbBlocks_{0};
    std::atomic<std::uint64_t> currentUsage_{0};
    std::atomic<std::uint64_t> maximumUsage_{0};
};

}  // namespace tyko::core::system::impl
