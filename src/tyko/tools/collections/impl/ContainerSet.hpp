// ContainerSet<T>: an exact, immutable set of k-mer values, read once from an
// iterator into one sorted array and queried by bisection. The graph keeps
// its critical false positives in one: every neighbour that passes the Bloom
// filter is checked here. The bisection runs only over the slice of values
// that share the item's top bits, found in a table of slice starts with
// about one slice per value, so a look-up costs two or three memory accesses
// rather than one per halving of the whole array.
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/Container.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
        index();
    }

    bool contains(const T& item) override {
        if (items_.empty()) {
            return false;
        }
        const T top = item >> shift_;
        if (!(top < limit_)) {
            return false;  // above the largest value
        }
        const std::uint64_t slice = top.getWord(0);
        const auto first = items_.begin() + static_cast<std::ptrdiff_t>(starts_[slice]);
        const auto last = items_.begin() + static_cast<std::ptrdiff_t>(starts_[slice + 1]);
        const auto it = std::lower_bound(first, last, item);
        return it != last && !(item < *it);
    }

private:
    // Slices of 2^bits, at least 2 and at most one per value: the value v is
    // in slice v >> shift_, the smallest shift that maps the largest value
    // below limit_ = 2^bits; slice s covers items_[starts_[s], starts_[s + 1]).
    void index() {
        if (items_.empty()) {
            return;
        }
        unsigned bits = 1;
        while (bits < 30 && (std::size_t{1} << (bits + 1)) <= items_.size()) {
            ++bits;
        }
        const std::uint64_t slices = std::uint64_t{1} << bits;
        limit_ = T(slices);
        while (!((items_.back() >> shift_) < limit_)) {
            ++shift_;
        }
        starts_.resize(slices + 1);
        std::size_t i = 0;
        for (std::uint64_t slice = 0; slice <= slices; ++slice) {
            while (i < items_.size() && (items_[i] >> shift_).getWord(0) < slice) {
                ++i;
            }
            starts_[slice] = i;
        }
    }

    std::vector<T> items_;
    std::vector<std::size_t> starts_;
    int shift_ = 0;
    T limit_;
};

extern template class ContainerSet<math::LargeInt<1>>;
extern template class ContainerSet<math::LargeInt<2>>;
extern template class ContainerSet<math::LargeInt<3>>;
extern template class ContainerSet<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
