// Bag<T>: the write side of a collection, something items are inserted into
// and flushed. The bulk inserts default to one insert(const T&) per item;
// file-backed bags override them to write whole blocks.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

#include <cstddef>
#include <vector>

namespace tyko::core::tools::collections {

template <typename T>
class Bag : public virtual system::ISmartPointer {
public:
    ~Bag() override {}

    virtual void insert(const T& item) = 0;

    // A count of 0 stands for the whole vector; a non-zero count must not
    // exceed the vector's size.
    virtual void insert(const std::vector<T>& items, std::size_t n) {
        const std::size_t count = (n == 0) ? items.size() : n;
        for (std::size_t i = 0; i < count; ++i) {
            insert(items[i]);
        }
    }

    virtual void insert(const T* items, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            insert(items[i]);
        }
    }

    virtual void flush() = 0;
};

}  // namespace tyko::core::tools::collections
