// ContainerSet<T>: an exact, immutable set of k-mer values, read once from an
// iterator or taken from an array, kept in one sorted array and queried by
// bisection. The graph keeps its critical false positives in one: every
// neighbour that passes the Bloom filter is checked here. The bisection runs
// only over the slice of values that share the item's top bits, found in a
// table of slice starts with about one slice per value, so a look-up costs
// two or three memory accesses rather than one per halving of the whole
// array.
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/Container.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"
#include "tyko/tools/designpattern/IDispatcher.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/designpattern/impl/ParallelSort.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class ContainerSet : public Container<T>, public system::SmartPointer {
public:
    // Reads every item of `iterator` (not null); a fresh iterator with a
    // count of 0 is destroyed when the constructor ends, on every path.
    explicit ContainerSet(dp::Iterator<T>* iterator, dp::IDispatcher* dispatcher = nullptr)
        : ContainerSet(readAll(iterator), dispatcher) {}

    // Holds the values, sorted on the units of `dispatcher`, or on this
    // thread without one.
    ContainerSet(std::vector<T> values, dp::IDispatcher* dispatcher) {
        if (dispatcher == nullptr) {
            std::sort(values.begin(), values.end());
            items_ = std::move(values);
        } else {
            // Blocks of 2^20 values: a few rounds of threads for millions.
            items_.reserve(values.size());
            dp::impl::sortInto(*dispatcher, values.data(), values.size(), std::uint64_t{1} << 20,
                               [this](const T* block, std::uint64_t size) {
                                   items_.insert(items_.end(), block, block + size);
                               });
        }
        index();
    }

    bool contains(const T& item) override {
        const std::uint64_t slice = sliceOf(item);
        return slice != noSlice && inSlice(item, slice);
    }

    // found[i] = contains(items[i]) for the n items, many in flight at once:
    // an item's slice start is fetched when it enters, the first value of
    // its slice (a slice holds about one) some items later.
    void containsMany(const T* items, std::size_t n, bool* found) const {
        Query query{*this, items, found};
        PrefetchRing<Probe, 16> ring;
        for (std::size_t i = 0; i < n; ++i) {
            ring.push(Probe{i, noSlice}, query);
        }
        ring.drain(query);
    }

private:
    static std::vector<T> readAll(dp::Iterator<T>* iterator) {
        system::LocalCounted<dp::Iterator<T>> holder(iterator);
        std::vector<T> values;
        for (iterator->first(); !iterator->isDone(); iterator->next()) {
            values.push_back(iterator->item());
        }
        return values;
    }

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

    static constexpr std::uint64_t noSlice = ~std::uint64_t{0};

    // The slice of `item`, or noSlice when it lies above the largest value.
    std::uint64_t sliceOf(const T& item) const {
        if (items_.empty()) {
            return noSlice;
        }
        const T top = item >> shift_;
        return top < limit_ ? top.getWord(0) : noSlice;
    }

    bool inSlice(const T& item, std::uint64_t slice) const {
        const auto first = items_.begin() + static_cast<std::ptrdiff_t>(starts_[slice]);
        const auto last = items_.begin() + static_cast<std::ptrdiff_t>(starts_[slice + 1]);
        const auto it = std::lower_bound(first, last, item);
        return it != last && !(item < *it);
    }

    // The item items[index] of a bulk query and its slice.
    struct Probe {
        std::size_t index;
        std::uint64_t slice;
    };
    // The stages of a bulk query in its ring.
    struct Query {
        const ContainerSet& set;
        const T* items;
        bool* found;

        void start(Probe& probe) const {
            probe.slice = set.sliceOf(items[probe.index]);
            if (probe.slice != noSlice) {
                __builtin_prefetch(&set.starts_[probe.slice]);
            }
        }
        void advance(const Probe& probe) const {
            if (probe.slice != noSlice && set.starts_[probe.slice] < set.items_.size()) {
                __builtin_prefetch(&set.items_[set.starts_[probe.slice]]);
            }
        }
        void finish(const Probe& probe) const {
            found[probe.index] = probe.slice != noSlice && set.inSlice(items[probe.index], probe.slice);
        }
    };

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
