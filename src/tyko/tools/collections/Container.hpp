// Container<T>: a membership test. A probabilistic container (a Bloom filter)
// may answer true for an item never inserted, never false for an inserted one.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::tools::collections {

template <typename T>
class Container : public virtual system::ISmartPointer {
public:
    ~Container() override {}

    virtual bool contains(const T& item) = 0;
};

}  // namespace tyko::core::tools::collections
