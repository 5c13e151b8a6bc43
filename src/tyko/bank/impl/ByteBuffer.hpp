// A growable run of bytes for the block cutter and the conversion's packed
// records: unlike a std::vector, it does not zero the bytes it adds, and it
// grows through the memory service, which maps a large buffer itself, moves
// it by remapping its pages instead of copying them and unmaps it when it is
// freed. A record of a whole chromosome is gathered in one of these, block
// after block; left to the C library, the freed buffer of a long record
// would raise its mapping threshold, and the build's later buffers would
// stay resident in its heaps once freed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "tyko/system/System.hpp"

namespace tyko::core::bank::impl {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { system::impl::System::memory().free(data_); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        swap(other);
        return *this;
    }

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

    // The bytes past the old size are left as they were in memory.
    // Throws an Exception when memory runs out.
    void resize(std::size_t size) {
        if (size > capacity_) {
            reserve(std::max(size, 2 * capacity_));
        }
        size_ = size;
    }
    void append(const unsigned char* bytes, std::size_t count) {
        const std::size_t at = size_;
        resize(size_ + count);
        if (count > 0) {
            std::memcpy(data_ + at, bytes, count);
        }
    }
    void assign(const unsigned char* bytes, std::size_t count) {
        size_ = 0;
        append(bytes, count);
    }
    void clear() { size_ = 0; }
    // Gives the memory back.
    void release() { ByteBuffer().swap(*this); }
    void swap(ByteBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    void reserve(std::size_t capacity) {
        data_ = static_cast<unsigned char*>(system::impl::System::memory().realloc(data_, capacity));
        capacity_ = capacity;
    }

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tyko::core::bank::impl
