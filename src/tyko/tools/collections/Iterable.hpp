// Iterable<T>: the read side of a collection. It hands out new iterators
// (reference count 0, owned by the caller) over its items in storage order
// and knows how many items it holds (-1 when it cannot tell).
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"

#include <cstddef>
#include <cstdint>

namespace tyko::core::tools::collections {

template <typename T>
class Iterable : public virtual system::ISmartPointer {
public:
    ~Iterable() override {}

    virtual dp::Iterator<T>* iterator() = 0;

    virtual std::int64_t getNbItems() = 0;

    // Bulk read of every item into `buffer` (room for getNbItems() items).
    // Only iterables whose medium can read in one block supply it.
    virtual T* getItems(T*& buffer) {
        (void)buffer;
        throw "Iterable::getItems... SHOULD NOT BE HERE...";
    }

    // The same into a buffer of room for `capacity` items: an iterable that
    // supplies it refuses (Exception) a capacity other than its item count,
    // so a stored count can never overflow the caller's buffer.
    virtual T* getItems(T*& buffer, std::size_t capacity) {
        (void)buffer;
        (void)capacity;
        throw "Iterable::getItems... SHOULD NOT BE HERE...";
    }

    // Whether readItems() can read from any position, so that several
    // threads may each read their own range (a stored dataset can).
    virtual bool canReadItems() { return false; }

    // Items [start, start + count) into `buffer`, cut at the last item;
    // returns how many were read. Only where canReadItems().
    virtual std::uint64_t readItems(T* buffer, std::uint64_t start, std::uint64_t count) {
        (void)buffer;
        (void)start;
        (void)count;
        throw "Iterable::readItems... SHOULD NOT BE HERE...";
    }
};

}  // namespace tyko::core::tools::collections
