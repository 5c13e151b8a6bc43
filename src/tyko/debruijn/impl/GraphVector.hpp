// Graph::Vector<T, N>: the fixed-capacity result of a neighbour query.
//
// N items live inside the value, so a query returns its results by value
// without touching the heap. A neighbour query yields at most 4 nodes per
// direction, so 8 slots always suffice.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace tyko::core::debruijn::impl {

template <typename T, std::size_t N = 8>
class GraphVector {
public:
    // Builds the N default items (so, for nodes, needs the integer precision).
    GraphVector() = default;

    std::size_t size() const { return static_cast<std::size_t>(count_); }
    bool empty() const { return count_ == 0; }
    void resize(std::size_t n) {
        assert(n <= N);
        count_ = n;
    }
    static constexpr std::size_t capacity() { return N; }

    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }

    // Appends by assignment into the next slot.
    T& push_back(const T& item) {
        assert(count_ < N);
        T& slot = items_[count_++];
        slot = item;
        return slot;
    }

    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

private:
    T items_[N];
    std::uint64_t count_ = 0;
};

}  // namespace tyko::core::debruijn::impl
