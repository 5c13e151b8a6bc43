// PrefilteredSet<T>: a set of k-mer values that is asked far more often for
// keys it does not hold than for those it holds, as the critical false
// positives are for every accepted neighbour of the solid k-mers. A bit
// array of one hash of its keys, about 8 bits a key (a few megabytes, which
// stay in the caches), turns most absent keys away; a FlatSet of twice as
// many slots as keys answers the others, most often with one memory access.
//
//     PrefilteredSet<LargeInt<1>> set(nbKeys);
//     set.insert(keys, n);  // on one thread, before any look-up
//     if (set.mayContain(key) && set.keys().contains(key)) { ... }
//
// Look-ups kept in flight together hint the bits first (markOf(),
// prefetchMark(), isMarked()), and the keys that pass them take the
// FlatSet's look-up in steps (keys().slotOf(), prefetchRun(),
// containsFrom()). Keys are k-mer values of k < span, as FlatSet takes
// them; repeated keys are held once.
#pragma once

#include "tyko/tools/collections/impl/FlatSet.hpp"

#include <cstdint>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class PrefilteredSet {
public:
    // An empty set with room for `nbKeys` keys.
    explicit PrefilteredSet(std::uint64_t nbKeys);

    // Adds keys[0 .. n): one thread, while nothing asks.
    void insert(const T* keys, std::uint64_t n);

    // False when `key` is surely not held; true for every key held, and for
    // a few others, which keys() tells apart.
    bool mayContain(const T& key) const { return isMarked(markOf(key)); }
    // The same in steps, the key's hash taken once: its bit in the array,
    // a hint for the test to come (the bits outgrow the core's own caches),
    // and the test.
    std::uint64_t markOf(const T& key) const { return hash1(key, 0) & bitMask_; }
    void prefetchMark(std::uint64_t mark) const { __builtin_prefetch(&bits_[mark >> 6]); }
    bool isMarked(std::uint64_t mark) const { return (bits_[mark >> 6] >> (mark & 63)) & 1u; }

    const FlatSet<T>& keys() const { return keys_; }

    // The bytes the bits and the keys' table take.
    std::uint64_t getBytes() const {
        return bits_.size() * sizeof(std::uint64_t) + keys_.getBytes();
    }

private:
    std::uint64_t bitMask_;
    std::vector<std::uint64_t> bits_;
    FlatSet<T> keys_;
};

// Each k-mer width of the set is compiled once, in PrefilteredSet.cpp.
extern template class PrefilteredSet<math::LargeInt<1>>;
extern template class PrefilteredSet<math::LargeInt<2>>;
extern template class PrefilteredSet<math::LargeInt<3>>;
extern template class PrefilteredSet<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
