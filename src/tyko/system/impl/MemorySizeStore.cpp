/*
 * Wraps the allocator so that each block carries its own charge. Every path asks for HeaderSize
 * extra bytes, records the charge in front and returns the address behind it; realloc and free
 * step back by the same distance to find it. The counters change only after the allocator has
 * succeeded, so an exception leaves them correct.
 */
#include "tyko/system/impl/MemorySizeStore.hpp"

#include "tyko/system/Exception.hpp"

#include <cstring>
#include <limits>

namespace tyko::core::system::impl {

namespace {

constexpr std::size_t MaxSize = std::numeric_limits<std::size_t>::max();

// The header is read and written by memcpy: the block is raw storage.
std::uint64_t readCharge(const unsigned char* header) {
    std::uint64_t charged;
    std::memcpy(&charged, header, sizeof(charged));
    return charged;
}

void writeCharge(unsigned char* header, std::uint64_t charged) {
    std::memcpy(header, &charged, sizeof(charged));
}

}  // namespace

static_assert(MemorySizeStore::HeaderSize >= sizeof(std::uint64_t), "header holds the charge");

void* MemorySizeStore::malloc(std::size_t size) {
    if (size > MaxSize - HeaderSize) {
        throw Exception("no memory for malloc");
    }
    auto* header = static_cast<unsigned char*>(allocator_.malloc(size + HeaderSize));
    // With a 16-byte header, malloc(100) requests 116 bytes and charges 104; free later subtracts
    // the same 104.
    const std::uint64_t charged = std::uint64_t(size) + MallocCharge;
    writeCharge(header, charged);
    nbBlocks_.fetch_add(1, std::memory_order_relaxed);
    charge(charged);
    return header + HeaderSize;
}

void* MemorySizeStore::calloc(std::uint64_t count, std::size_t size) {
    if (size != 0 && count > MaxSize / size) {
        throw Exception("no memory for calloc");
    }
    return malloc(static_cast<std::size_t>(count) * size);
}

void* MemorySizeStore::realloc(void* block, std::size_t size) {
    if (size > MaxSize - HeaderSize) {
        throw Exception("no memory for realloc");
    }
    unsigned char* header = block != nullptr ? static_cast<unsigned char*>(block) - HeaderSize : nullptr;
    // Read before the allocator call, which may move the block and release the old header.
    const std::uint64_t old = header != nullptr ? readCharge(header) : 0;
    header = static_cast<unsigned char*>(allocator_.realloc(header, size + HeaderSize));
    writeCharge(header, size);
    // Only the difference is booked, in the direction that keeps the unsigned subtraction from
    // wrapping. Resizing a malloc(100) block to 200 charges 200 - 104 = 96.
    if (old < size) {
        charge(size - old);
    } else {
        release(old - size);
    }
    return header + HeaderSize;
}

void MemorySizeStore::free(void* block) {
    if (block == nullptr) {
        return;
    }
    unsigned char* header = static_cast<unsigned char*>(block) - HeaderSize;
    // The header is gone once the block is freed, so the charge is read first.
    const std::uint64_t charged = readCharge(header);
    allocator_.free(header);
    nbBlocks_.fetch_sub(1, std::memory_order_relaxed);
    release(charged);
}

void MemorySizeStore::charge(std::uint64_t amount) {
    const std::uint64_t now = currentUsage_.fetch_add(amount, std::memory_order_relaxed) + amount;
    std::uint64_t peak = maximumUsage_.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
    // another has recorded one at least as high. If now is 500 and another thread has stored 600,
    // the peak stays 600.
    while (now > peak && !maximumUsage_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void MemorySizeStore::release(std::uint64_t amount) {
    currentUsage_.fetch_sub(amount, std::memory_order_relaxed);
}

}  // namespace tyko::core::system::impl
