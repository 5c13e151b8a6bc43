// Iterator over the first `count` items of a vector it owns; the base of the
// k-mer model's iterators, which fill `items` and set `count` themselves.
//
// It does not copy items: next() points currentItem at the vector's element,
// so a slot given through setItem() is never written.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tyko/tools/designpattern/Iterator.hpp"

namespace tyko::core::tools::dp::impl {

template <class T>
class VectorIterator : public Iterator<T> {
public:
    VectorIterator() = default;
    explicit VectorIterator(std::vector<T> values)
        : items(std::move(values)), count(static_cast<std::int32_t>(items.size())) {}
    // currentItem points into `items`: a copy would point into the original.
    VectorIterator(const VectorIterator&) = delete;
    VectorIterator& operator=(const VectorIterator&) = delete;

    void first() override {
        index = -1;
        next();
    }

    void next() override {
        ++index;
        if (index < count) {
            this->currentItem = &items[static_cast<std::size_t>(index)];
        }
    }

    bool isDone() override { return index >= count; }

    T& item() override { return *this->currentItem; }

protected:
    std::vector<T> items;
    // -1 between first() and its internal next().
    std::int32_t index = 0;
    // Valid items at the front of `items`; may be below items.size().
    std::int32_t count = 0;
};

}  // namespace tyko::core::tools::dp::impl
