/*
 * Serves each request from the C library's heap or from a mapping of its own, by size, and hides a
 * Prefix in front of the block. Since release() and resize() read that prefix to choose the
 * matching system call, a block must come back through this class and never go to std::free()
 * directly. The helpers signal failure with null, which the public methods turn into exceptions.
 */
#include "tyko/system/impl/MemoryAllocatorStdlib.hpp"

#include "tyko/system/Exception.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tyko::core::system::impl {

static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "calloc counts are passed on unchanged");

namespace {

// In front of every block: the length of its mapping (0 for a block of the
// C library's heap) and the size asked for, which a move copies.
struct Prefix {
    std::size_t mapped;
    std::size_t size;
};
constexpr std::size_t PrefixSize = alignof(std::max_align_t);
static_assert(sizeof(Prefix) <= PrefixSize, "the prefix keeps the block's alignment");

Prefix& prefixOf(void* block) { return *reinterpret_cast<Prefix*>(static_cast<char*>(block) - PrefixSize); }

void* blockOf(void* base, std::size_t mapped, std::size_t size) {
    *static_cast<Prefix*>(base) = Prefix{mapped, size};
    return static_cast<char*>(base) + PrefixSize;
}

std::size_t mappingFor(std::size_t size) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, prefix included: with 4096-byte pages and a 16-byte prefix,
    // 4194304 bytes take 1025 pages, 4198400 bytes.
    return (size + PrefixSize + page - 1) / page * page;
}

bool isLarge(std::size_t size) { return size >= MemoryAllocatorStdlib::LARGE_BLOCK; }

// A new block of `size` bytes, zero-filled when asked; null when the system
// has no memory for it. Fresh mappings are zero-filled by the kernel.
void* allocate(std::size_t size, bool zeroed) {
    // Keeps the additions of the prefix and of the page rounding from wrapping around to a small
    // size.
    if (size > std::numeric_limits<std::size_t>::max() / 2) {
        return nullptr;
    }
    if (isLarge(size)) {
        const std::size_t mapped = mappingFor(size);
        void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return base == MAP_FAILED ? nullptr : blockOf(base, mapped, size);
    }
    // The prefix makes even a request for 0 bytes a real allocation, so null here always means
    // failure.
    void* base = zeroed ? std::calloc(1, size + PrefixSize) : std::malloc(size + PrefixSize);
    return base == nullptr ? nullptr : blockOf(base, 0, size);
}

void release(void* block) {
    const Prefix prefix = prefixOf(block);
    void* base = static_cast<char*>(block) - PrefixSize;
    if (prefix.mapped != 0) {
        munmap(base, prefix.mapped);
    } else {
        std::free(base);
    }
}

// Null when the system has no memory; the block is then left as it was.
void* resize(void* block, std::size_t size) {
    const Prefix prefix = prefixOf(block);
    void* base = static_cast<char*>(block) - PrefixSize;
    if (size > std::numeric_limits<std::size_t>::max() / 2) {
        return nullptr;
    }
    if (prefix.mapped == 0 && !isLarge(size)) {
        // The prefix moves along with the data, as base is what is reallocated; blockOf() then
        // records the new size.
        void* moved = std::realloc(base, size + PrefixSize);
        return moved == nullptr ? nullptr : blockOf(moved, 0, size);
    }
    if (prefix.mapped != 0 && isLarge(size)) {
        const std::size_t mapped = mappingFor(size);
        // Moves the pages to a new address if need be, without copying their bytes.
        void* moved = mremap(base, prefix.mapped, mapped, MREMAP_MAYMOVE);
        return moved == MAP_FAILED ? nullptr : blockOf(moved, mapped, size);
    }
    // The block changes kind here, so its bytes are copied: 1 MiB both when 1 MiB grows to 8 MiB
    // and when 8 MiB shrinks to 1 MiB. The old block is released only once the copy is made.
    void* moved = allocate(size, false);
    if (moved != nullptr) {
        std::memcpy(moved, block, std::min(size, prefix.size));
        release(block);
    }
    return moved;
}

}  // namespace

MemoryAllocatorStdlib& MemoryAllocatorStdlib::singleton() {
    static MemoryAllocatorStdlib instance;
    return instance;
}

void* MemoryAllocatorStdlib::malloc(std::size_t size) {
    void* block = allocate(size, false);
    if (block == nullptr) {
        throw Exception("no memory for malloc");
    }
    return block;
}

void* MemoryAllocatorStdlib::calloc(std::uint64_t count, std::size_t size) {
    void* block = nullptr;
    // Dividing avoids an overflowing product: with 64-bit sizes, 2^33 items of 2^32 bytes would
    // wrap to 0, but 2^33 exceeds the quotient 2^32 - 1 and is refused. A size of 0 must be tested
    // before the division.
    if (size == 0 || count <= std::numeric_limits<std::size_t>::max() / size) {
        block = allocate(count * size, true);
    }
    if (block == nullptr) {
        throw Exception("no memory for calloc");
    }
    return block;
}

void* MemoryAllocatorStdlib::realloc(void* block, std::size_t size) {
    // A null block makes this a plain allocation. When it throws, the old block is still valid and
    // still the caller's to free.
    void* resized = block == nullptr ? allocate(size, false) : resize(block, size);
    if (resized == nullptr) {
        throw Exception("no memory for realloc");
    }
    return resized;
}

void MemoryAllocatorStdlib::free(void* block) {
    if (block != nullptr) {
        release(block);
    }
}

void MemoryAllocatorStdlib::releaseFreed() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace tyko::core::system::impl
