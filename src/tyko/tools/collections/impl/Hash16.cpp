// Sizing and slot management of the chained hash table, compiled once per
// k-mer width.
#include "tyko/tools/collections/impl/Hash16.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/HugePages.hpp"

#include <algorithm>
#include <cmath>

namespace tyko::core::tools::collections::impl {

template <typename T>
typename Hash16<T>::Sizing Hash16<T>::sizing(std::uint64_t megabytes) {
    Sizing result{1, 0};
    // A budget of 0 gets one slot and no item; its logarithm would be -inf.
    if (megabytes == 0) {
        return result;
    }
    // A tenth of the budget in 4-byte slots; the single-precision logarithm
    // decides the power of two (stored sizes depend on this exact rounding).
    const double slotBudget = static_cast<double>(megabytes) * 0.1 * 1024 * 1024 * 0.25;
    const int bits = static_cast<int>(std::ceil(std::log2(static_cast<float>(slotBudget))));
    if (bits > 32) {
        throw system::Exception("Hash16: max size for this hash is 2^32, but ask for %d", bits);
    }
    result.nbSlots = std::uint64_t{1} << bits;
    const double items = static_cast<double>(megabytes) * 0.8 * 1024 * 1024 / static_cast<double>(sizeof(Cell));
    // Never promise more keys than the pool can hold, so that the caller's
    // limit check fires before the pool is full.
    const std::uint64_t poolCapacity = (maxBlocks - 1) * blockCapacity;
    result.maxNbItems = std::min(static_cast<std::uint64_t>(items), poolCapacity);
    return result;
}

template <typename T>
Hash16<T>::Hash16(std::uint64_t megabytes)
    : pool_(blockCapacity, maxBlocks), memory_(system::impl::System::memory()) {
    const Sizing shape = sizing(megabytes);
    nbSlots_ = shape.nbSlots;
    mask_ = nbSlots_ - 1;
    maxNbItems_ = shape.maxNbItems;
    slots_ = static_cast<std::uint32_t*>(memory_.malloc(nbSlots_ * sizeof(std::uint32_t)));
    // Every look-up lands on a random page of the slots and of the cells.
    system::impl::adviseHugePages(slots_, nbSlots_ * sizeof(std::uint32_t));
    memory_.memset(slots_, 0, nbSlots_ * sizeof(std::uint32_t));
}

template <typename T>
Hash16<T>::~Hash16() {
    memory_.free(slots_);
}

template <typename T>
void Hash16<T>::clear() {
    pool_.clear();
    nbItems_ = 0;
    memory_.memset(slots_, 0, nbSlots_ * sizeof(std::uint32_t));
}

template class Hash16<math::LargeInt<1>>;
template class Hash16<math::LargeInt<2>>;
template class Hash16<math::LargeInt<3>>;
template class Hash16<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
