// The sizing and filling of the prefiltered set, compiled once per k-mer
// width.
#include "tyko/tools/collections/impl/PrefilteredSet.hpp"

namespace tyko::core::tools::collections::impl {

namespace {

// Bits of the array for `nbKeys` keys: a power of two of at least 8 a key,
// from 4096 (so that few keys still spread) to 2^40.
std::uint64_t nbBitsFor(std::uint64_t nbKeys) {
    unsigned log = 12;
    while (log < 40 && (std::uint64_t{1} << log) < 8 * nbKeys) {
        ++log;
    }
    return std::uint64_t{1} << log;
}

}  // namespace

template <typename T>
PrefilteredSet<T>::PrefilteredSet(std::uint64_t nbKeys)
    : bitMask_(nbBitsFor(nbKeys) - 1), bits_((bitMask_ >> 6) + 1), keys_(2 * nbKeys + 2) {
    keys_.clear(0, 1);
}

template <typename T>
void PrefilteredSet<T>::insert(const T* keys, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t bit = markOf(keys[i]);
        bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    keys_.insert(keys, n);
}

template class PrefilteredSet<math::LargeInt<1>>;
template class PrefilteredSet<math::LargeInt<2>>;
template class PrefilteredSet<math::LargeInt<3>>;
template class PrefilteredSet<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
