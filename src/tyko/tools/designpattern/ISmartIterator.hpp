// An iterator that also knows the length of its walk and how far it has come
// (the graph's node and edge iterators).
#pragma once

#include <cstdint>

#include "tyko/tools/designpattern/Iterator.hpp"

namespace tyko::core::tools::dp {

template <class T>
class ISmartIterator : public Iterator<T> {
public:
    // Number of items the whole iteration yields.
    virtual std::uint64_t size() const = 0;
    // Number of items the iteration has come through so far.
    virtual std::uint64_t rank() const = 0;
};

}  // namespace tyko::core::tools::dp
