// ContainerSet<T>: an exact, immutable set of k-mer values, read once from an
// iterator into one sorted array and queried by bisection. The graph keeps
// its critical false positives in one: every neighbour that passes the Bloom
// filter is checked here.
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/Container.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <algorithm>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class ContainerSet : public Container<T>, public system::SmartPointer {
public:
    // Reads every item of `iterator` (not null); a fresh iterator with a
    // count of 0 is destroyed when the constructor ends, on every path.
    explicit ContainerSet(dp::Iterator<T>* iterator) {
        system::LocalCounted<dp::Iterator<T>> holder(iterator);
        for (iterator->first(); !iterator->isDone(); iterator->next()) {
            items_.push_back(iterator->item());
        }
        std::sort(items_.begin(), items_.end());
    }

    bool contains(const T& item) override {
        const auto it = std::lower_bound(items_.begin(), items_.end(), item);
        return it != items_.end() && !(item < *it);
    }

private:
    std::vector<T> items_;
};

extern template class ContainerSet<math::LargeInt<1>>;
extern template class ContainerSet<math::LargeInt<2>>;
extern template class ContainerSet<math::LargeInt<3>>;
extern template class ContainerSet<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
