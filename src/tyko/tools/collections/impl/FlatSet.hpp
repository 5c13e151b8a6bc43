// FlatSet<T>: a set of k-mer values in one flat array of slots, open
// addressing with linear probing, for the critical-false-positive step's
// subtraction: filled on every core at once, then asked (contains) on every
// core while nothing inserts. A look-up reads the run of slots from the
// key's first slot to the key or to an empty slot, most often within one
// cache line, so one memory access answers it. Look-ups kept in flight
// together take it in steps: slotOf() once, prefetchRun() to ask for the
// lines of the run, and containsFrom() once they have arrived.
//
//     FlatSet<LargeInt<1>> set(FlatSet<LargeInt<1>>::slotsIn(1000));
//     // on each of n threads i: set.clear(i, n); then set.insert(keys, count);
//     set.contains(key);
//     const std::uint64_t slot = set.slotOf(key);
//     set.prefetchRun(slot);  // ... other look-ups ...
//     set.containsFrom(slot, key);
//
// A set holds at most getMaxNbItems() keys, three quarters of its slots, so
// that runs stay short and a probe always meets an empty slot. Keys are k-mer
// values of k < span: the two highest bits of their highest word are 0,
// which leaves room for the marks of empty and of half-written slots; other
// keys are refused. No removal of single keys, no iteration, no resize.
#pragma once

#include "tyko/system/System.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tyko::core::tools::collections::impl {

template <typename T>
class FlatSet {
public:
    static constexpr std::size_t nbWords = T::getWordCount();
    // Bytes of one slot.
    static constexpr std::uint64_t SLOT_BYTES = nbWords * sizeof(std::uint64_t);

    // Slots that `megabytes` of memory hold.
    static std::uint64_t slotsIn(std::uint64_t megabytes) { return megabytes * 1024 * 1024 / SLOT_BYTES; }
    // Keys that a set of `nbSlots` slots takes.
    static std::uint64_t maxItemsIn(std::uint64_t nbSlots) { return nbSlots / 4 * 3 + nbSlots % 4 * 3 / 4; }
    // Slots of a set whose keys fill half of them.
    static std::uint64_t slotsFor(std::uint64_t nbItems) { return 2 * nbItems + 2; }

    // A set of `nbSlots` slots (at least 1), not yet emptied: clear() every
    // share of it first.
    explicit FlatSet(std::uint64_t nbSlots);
    ~FlatSet();

    FlatSet(const FlatSet&) = delete;
    FlatSet& operator=(const FlatSet&) = delete;

    // Empties share `share` of `nbShares` equal shares of the slots; the
    // set is empty once every share is done. Shares may be emptied on
    // several threads at once (the slots' pages are then first written on
    // every core), while nothing else uses the set.
    void clear(std::uint64_t share, std::uint64_t nbShares);

    // Adds keys[0 .. n); a key already held is not added twice. Any number
    // of threads may insert at once, while nothing asks. Throws on a key
    // that is not a k-mer value of k < span, and when the set has no empty
    // slot left.
    void insert(const T* keys, std::uint64_t n);

    // Reads only: any number of threads may ask while nothing inserts.
    // A set filled past getMaxNbItems() to its last slot is still answered
    // (each slot is read at most once).
    bool contains(const T& key) const { return containsFrom(slotOf(key), key); }

    // The first slot of `key`'s run.
    std::uint64_t slotOf(const T& key) const {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(hash1(key, 0)) * nbSlots_) >> 64);
    }
    // Hints for a look-up from `slot` to come: its line, and the line of
    // the next slot's highest word, which a run that starts at the end of a
    // line reaches (most often the same line, a hint that costs next to
    // nothing). Both addresses are known at once: neither waits for the
    // other's line. The second is taken as a plain address: past the last
    // slot (whose run wraps to the first) it names memory that no access
    // follows, which a hint may do. (With the wrap written out, GCC 12
    // drops both hints where this is inlined.)
    void prefetchRun(std::uint64_t slot) const {
        const std::uint64_t* words = words_ + slot * nbWords;
        __builtin_prefetch(words);
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(words) +
                                                         (2 * nbWords - 1) * sizeof(std::uint64_t)));
    }
    // The second stage of a look-up, for the tables that hint in two
    // steps: a run's lines were all hinted at once.
    void advanceRun(std::uint64_t) const {}
    // Whether `key`, whose first slot is `slot`, is held.
    bool containsFrom(std::uint64_t slot, const T& key) const {
        for (std::uint64_t probes = 0; probes < nbSlots_; ++probes, slot = nextSlot(slot)) {
            const std::uint64_t* words = words_ + slot * nbWords;
            if (words[nbWords - 1] == EMPTY) {
                return false;
            }
            if (holds(words, key)) {
                return true;
            }
        }
        return false;
    }

    std::uint64_t getNbItems() const { return nbItems_.load(std::memory_order_relaxed); }
    std::uint64_t getMaxNbItems() const { return maxNbItems_; }
    std::uint64_t getNbSlots() const { return nbSlots_; }
    // Bytes of the slots.
    std::uint64_t getBytes() const { return nbSlots_ * SLOT_BYTES; }

private:
    // The marks in a slot's highest word: no key, and a key being written.
    static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
    static constexpr std::uint64_t BUSY = EMPTY - 1;

    std::uint64_t nextSlot(std::uint64_t slot) const { return slot + 1 == nbSlots_ ? 0 : slot + 1; }

    static bool holds(const std::uint64_t* words, const T& key) {
        for (std::size_t i = 0; i < nbWords; ++i) {
            if (words[i] != key.getWord(i)) {
                return false;
            }
        }
        return true;
    }

    // Puts `key` into its run; true when it was not there yet.
    bool insertOne(const T& key);

    // The slots, slot i in words [i * nbWords, (i + 1) * nbWords), the
    // key's words from the lowest; the highest word carries the marks.
    std::uint64_t* words_ = nullptr;
    std::uint64_t nbSlots_;
    std::uint64_t maxNbItems_;
    std::atomic<std::uint64_t> nbItems_{0};
    system::IMemory& memory_;
};

// Each k-mer width of the set is compiled once, in FlatSet.cpp.
extern template class FlatSet<math::LargeInt<1>>;
extern template class FlatSet<math::LargeInt<2>>;
extern template class FlatSet<math::LargeInt<3>>;
extern template class FlatSet<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
