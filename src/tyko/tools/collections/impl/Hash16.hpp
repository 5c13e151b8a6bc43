// Hash16<T>: a chained hash table of k-mer values with a 32-bit count each,
// sized from a memory budget in megabytes: a tenth for the slots (rounded up
// to a power of two), four fifths for the cells, which come from a Pool in
// blocks of 2^22. A user fills it up to getMaxNbItems(), streams look-ups
// past contains() on several threads, clears it and goes on (the
// critical-false-positive step uses the flat FlatSet instead, whose
// look-ups read one cache line rather than a slot and then a cell). No
// removal of single keys, no iteration, no resize.
#pragma once

#include "tyko/system/System.hpp"
#include "tyko/tools/collections/impl/Pool.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <cstdint>

namespace tyko::core::tools::collections::impl {

template <typename T>
class Hash16 {
public:
    using Cell = misc::impl::HashCell<T>;

    static constexpr std::uint64_t blockCapacity = std::uint64_t{1} << 22;
    static constexpr std::uint64_t maxBlocks = 1024;

    // The table's shape for a budget, computed without allocating anything.
    struct Sizing {
        std::uint64_t nbSlots;
        std::uint64_t maxNbItems;
    };
    static Sizing sizing(std::uint64_t megabytes);

    explicit Hash16(std::uint64_t megabytes);
    ~Hash16();

    Hash16(const Hash16&) = delete;
    Hash16& operator=(const Hash16&) = delete;

    void insert(const T& key) {
        std::uint32_t& head = slots_[slotOf(key)];
        if (Cell* cell = find(head, key)) {
            ++cell->count;
            return;
        }
        const std::uint32_t index = pool_.allocateCell();
        Cell* cell = pool_.getCell(index);
        cell->key = key;
        cell->next = head;
        cell->count = 1;
        head = index;
        ++nbItems_;
    }

    // Reads only: any number of threads may ask while nothing inserts.
    bool contains(const T& key) const { return find(slots_[slotOf(key)], key) != nullptr; }

    // Hints for a lookup of `key` to come: fetch its slot, then, once that
    // has arrived, the first cell of its chain.
    void prefetchSlot(const T& key) const { __builtin_prefetch(&slots_[slotOf(key)]); }
    void prefetchChain(const T& key) const {
        if (const Cell* cell = pool_.getCell(slots_[slotOf(key)])) {
            __builtin_prefetch(cell);
        }
    }

    // Insertions of `key` so far, 0 when absent.
    std::uint32_t getCount(const T& key) const {
        const Cell* cell = find(slots_[slotOf(key)], key);
        return cell != nullptr ? cell->count : 0;
    }

    void clear();

    std::uint64_t getNbItems() const { return nbItems_; }
    std::uint64_t getMaxNbItems() const { return maxNbItems_; }
    std::uint64_t getNbSlots() const { return nbSlots_; }
    std::uint32_t getNbBlocks() const { return pool_.getNbBlocks(); }

private:
    std::uint64_t slotOf(const T& key) const { return hash1(key, 0) & mask_; }

    Cell* find(std::uint32_t index, const T& key) const {
        while (index != 0) {
            Cell* cell = pool_.getCell(index);
            if (cell->key == key) {
                return cell;
            }
            index = cell->next;
        }
        return nullptr;
    }

    std::uint32_t* slots_ = nullptr;
    misc::impl::Pool<T> pool_;
    std::uint64_t mask_ = 0;
    std::uint64_t nbSlots_ = 0;
    std::uint64_t nbItems_ = 0;
    std::uint64_t maxNbItems_ = 0;
    system::IMemory& memory_;
};

// Each k-mer width of the table is compiled once, in Hash16.cpp.
extern template class Hash16<math::LargeInt<1>>;
extern template class Hash16<math::LargeInt<2>>;
extern template class Hash16<math::LargeInt<3>>;
extern template class Hash16<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
