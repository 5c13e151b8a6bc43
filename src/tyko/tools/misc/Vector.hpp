// A counted buffer of T that either owns its memory or is a window into
// another vector's buffer (see Data::shareFrom), kept alive by a counted
// reference. The packed binary bank hands out every read of a block as a
// window into the one block buffer, without copying.
//
// A vector that windows look into keeps its buffer: resizing it, making it a
// window itself or assigning to it throws an Exception while a window holds
// it, since the windows would be left pointing into freed memory (and a
// vector made a window into its own window would keep itself alive).
//
// Owned buffers come from the memory service, which maps a large one (a
// block of the binary bank holding a long record) itself and unmaps it when
// it is freed: freed by the C library, it would raise the library's mapping
// threshold, and the build's later buffers would stay resident once freed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "tyko/system/Exception.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"

namespace tyko::core::tools::misc {

template <typename T>
class Vector : public system::SmartPointer {
public:
    Vector() = default;
    explicit Vector(std::int32_t size) { resize(size); }

    // A copy owns a copy of the bytes: sharing the buffer would free it twice.
    Vector(const Vector& other) : system::SmartPointer() { copyFrom(other); }
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            requireNoWindows("assigned");
            Vector copy(other);
            release();
            takeFrom(copy);
        }
        return *this;
    }

    ~Vector() override { release(); }

    T* getBuffer() const { return buffer_; }
    std::int32_t size() const { return size_; }
    bool isOwner() const { return owned_; }
    Vector* getReference() const { return reference_; }
    // The number of windows that look into this vector.
    std::int32_t getWindowCount() const { return windows_.load(std::memory_order_relaxed); }

    // Gives an owned buffer of `size` elements, keeping the contents up to
    // the smaller size. A window is first turned into an owned copy of what
    // it shows, so the buffer it looks into is never reallocated.
    void resize(std::int32_t size) {
        if (size < 0) {
            throw system::Exception("Vector: negative size %d", size);
        }
        requireNoWindows("resized");
        if (reference_ != nullptr || (buffer_ != nullptr && !owned_)) {
            detach(size);
            return;
        }
        if (size == 0) {
            system::impl::System::memory().free(buffer_);
            buffer_ = nullptr;
        } else {
            buffer_ = static_cast<T*>(
                system::impl::System::memory().realloc(buffer_, static_cast<std::size_t>(size) * sizeof(T)));
        }
        size_ = size;
        owned_ = buffer_ != nullptr;
    }

protected:
    // Bytes of a window that lie inside the buffer it looks into; a buffer
    // whose size is not counted in elements (packed nucleotides) says so.
    virtual std::size_t windowBytes() const { return static_cast<std::size_t>(size_) * sizeof(T); }

    // Makes this vector a window of `size` elements at `buffer`, inside the
    // buffer of `reference` (held counted). An owned buffer is freed first.
    void setWindow(Vector* reference, T* buffer, std::int32_t size) {
        if (size < 0) {
            throw system::Exception("Vector: negative size %d", size);
        }
        requireNoWindows("made a window");
        if (reference != reference_) {
            reference->windows_.fetch_add(1, std::memory_order_relaxed);
            leaveReference();
            system::setCounted(reference_, reference);
        }
        if (owned_) {
            system::impl::System::memory().free(buffer_);
        }
        buffer_ = buffer;
        size_ = size;
        owned_ = false;
    }

private:
    void requireNoWindows(const char* change) const {
        const std::int32_t windows = getWindowCount();
        if (windows != 0) {
            throw system::Exception("Vector: a buffer that %d window(s) look into cannot be %s", windows, change);
        }
    }

    // Stops counting as a window of the reference, before releasing it.
    void leaveReference() {
        if (reference_ != nullptr) {
            reference_->windows_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    std::size_t contentBytes() const { return owned_ ? static_cast<std::size_t>(size_) * sizeof(T) : windowBytes(); }

    void detach(std::int32_t size) {
        Vector owned(size);
        const std::size_t keep = std::min(contentBytes(), static_cast<std::size_t>(size) * sizeof(T));
        if (keep > 0) {
            std::memcpy(owned.buffer_, buffer_, keep);
        }
        release();
        takeFrom(owned);
    }

    void copyFrom(const Vector& other) {
        resize(other.size_);
        const std::size_t bytes = other.contentBytes();
        if (bytes > 0) {
            std::memcpy(buffer_, other.buffer_, bytes);
        }
    }

    void takeFrom(Vector& other) {
        buffer_ = other.buffer_;
        size_ = other.size_;
        owned_ = other.owned_;
        reference_ = other.reference_;
        other.buffer_ = nullptr;
        other.size_ = 0;
        other.owned_ = false;
        other.reference_ = nullptr;
    }

    void release() {
        if (owned_) {
            system::impl::System::memory().free(buffer_);
        }
        buffer_ = nullptr;
        size_ = 0;
        owned_ = false;
        leaveReference();
        system::setCounted(reference_, static_cast<Vector*>(nullptr));
    }

    T* buffer_ = nullptr;
    std::int32_t size_ = 0;
    bool owned_ = false;
    Vector* reference_ = nullptr;
    // Windows whose reference is this vector; atomic because windows of one
    // block may come and go on several threads.
    std::atomic<std::int32_t> windows_{0};
};

}  // namespace tyko::core::tools::misc
