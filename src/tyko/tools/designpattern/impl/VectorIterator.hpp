// Iterator over the first `count` items of a vector it owns; the base of the
// k-mer model's iterators, which fill `items` and set `count` themselves.
//
// Walked on its own it does not copy items: next() points currentItem at the
// vector's element. Once a slot is given through setItem() (a parallel loop's
// buffer, a composite's slot) each item is copied into that slot instead, so
// that the caller finds it where it asked for it.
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
            T& value = items[static_cast<std::size_t>(index)];
            if (slot != nullptr) {
                *slot = value;
            } else {
                this->currentItem = &value;
            }
        }
    }

    bool isDone() override { return index >= count; }

    T& item() override { return *this->currentItem; }

    void setItem(T& target) override {
        Iterator<T>::setItem(target);
        slot = &target;
    }

    void reset() override {
        Iterator<T>::reset();
        slot = nullptr;
    }

protected:
    std::vector<T> items;
    // -1 between first() and its internal next().
    std::int32_t index = 0;
    // Valid items at the front of `items`; may be below items.size().
    std::int32_t count = 0;

private:
    // The slot given through setItem(), null while there is none.
    T* slot = nullptr;
};

}  // namespace tyko::core::tools::dp::impl
