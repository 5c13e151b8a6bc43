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
std::uint64_t Hash16<T>::getRoom() const {
    const std::uint64_t filled = nbItems_ + nbStaged_;
    const std::uint64_t belowLimit = filled < maxNbItems_ ? maxNbItems_ - filled : 0;
    // Staged duplicates take cells that no key counts, so the pool is asked too.
    return std::min(belowLimit, pool_.getCapacity() - pool_.getNbCellsUsed());
}

template <typename T>
void Hash16<T>::link(std::uint64_t first, std::uint64_t last, const T* keys) {
    // The slot of a key a few keys ahead is fetched while this one is
    // linked: the slots are read at random, the keys and cells in order.
    constexpr std::uint64_t ahead = 16;
    std::uint64_t added = 0;
    for (std::uint64_t n = first; n < last; ++n) {
        if (n + ahead < last) {
            __builtin_prefetch(&slots_[slotOf(keys[n + ahead - first])], 1);
        }
        const std::uint32_t index = pool_.indexOfCell(firstStaged_ + n);
        Cell* cell = pool_.getCell(index);
        cell->key = keys[n - first];
        cell->count = 1;
        added += linkCell(index) ? 1 : 0;
    }
    linked_.fetch_add(added, std::memory_order_relaxed);
}

template <typename T>
bool Hash16<T>::linkCell(std::uint32_t index) {
    Cell* cell = pool_.getCell(index);
    std::uint32_t* head = &slots_[slotOf(cell->key)];
    // Chains only grow at their head, and a cell's key and link do not
    // change once it is in a chain: after a lost race only the cells put in
    // front of the chain seen before need a look.
    std::uint32_t seen = __atomic_load_n(head, __ATOMIC_ACQUIRE);
    std::uint32_t checked = 0;
    for (;;) {
        for (std::uint32_t i = seen; i != checked;) {
            Cell* other = pool_.getCell(i);
            if (other->key == cell->key) {
                __atomic_fetch_add(&other->count, 1, __ATOMIC_RELAXED);
                return false;
            }
            i = other->next;
        }
        cell->next = seen;
        checked = seen;
        if (__atomic_compare_exchange_n(head, &seen, index, false, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE)) {
            return true;
        }
    }
}

template <typename T>
void Hash16<T>::endStaging() {
    nbItems_ += linked_.exchange(0, std::memory_order_relaxed);
    nbStaged_ = 0;
}

template <typename T>
void Hash16<T>::clear() {
    pool_.clear();
    nbItems_ = 0;
    nbStaged_ = 0;
    linked_.store(0, std::memory_order_relaxed);
    memory_.memset(slots_, 0, nbSlots_ * sizeof(std::uint32_t));
}

template class Hash16<math::LargeInt<1>>;
template class Hash16<math::LargeInt<2>>;
template class Hash16<math::LargeInt<3>>;
template class Hash16<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
