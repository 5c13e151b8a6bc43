// The allocation, emptying and insertion of the flat set, compiled once per
// k-mer width.
#include "tyko/tools/collections/impl/FlatSet.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/HugePages.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"

#include <algorithm>
#include <cstring>

namespace tyko::core::tools::collections::impl {

template <typename T>
FlatSet<T>::FlatSet(std::uint64_t nbSlots)
    : nbSlots_(std::max<std::uint64_t>(nbSlots, 1)),
      maxNbItems_(maxItemsIn(nbSlots_)),
      memory_(system::impl::System::memory()) {
    const std::uint64_t bytes = nbSlots_ * nbWords * sizeof(std::uint64_t);
    words_ = static_cast<std::uint64_t*>(memory_.malloc(bytes));
    // Every look-up lands on a random page of the slots.
    system::impl::adviseHugePages(words_, bytes);
}

template <typename T>
FlatSet<T>::~FlatSet() {
    memory_.free(words_);
}

template <typename T>
void FlatSet<T>::clear(std::uint64_t share, std::uint64_t nbShares) {
    const std::uint64_t first = nbSlots_ * share / nbShares;
    const std::uint64_t last = nbSlots_ * (share + 1) / nbShares;
    // Every word of an empty slot is EMPTY: all bytes 0xFF.
    std::memset(words_ + first * nbWords, 0xFF, (last - first) * nbWords * sizeof(std::uint64_t));
    if (share == 0) {
        nbItems_.store(0, std::memory_order_relaxed);
    }
}

template <typename T>
void FlatSet<T>::insert(const T* keys, std::uint64_t n) {
    // The first slot of a key some keys ahead is fetched while this one is
    // put in: the slots are written at random.
    struct Stages {
        FlatSet& set;
        std::uint64_t added;

        void start(const T& key) const { __builtin_prefetch(set.words_ + set.slotOf(key) * nbWords, 1); }
        void advance(const T&) const {}
        void finish(const T& key) { added += set.insertOne(key) ? 1 : 0; }
    } stages{*this, 0};
    PrefetchRing<T, 16> ring;
    for (std::uint64_t i = 0; i < n; ++i) {
        ring.push(keys[i], stages);
    }
    ring.drain(stages);
    nbItems_.fetch_add(stages.added, std::memory_order_relaxed);
}

template <typename T>
bool FlatSet<T>::insertOne(const T& key) {
    const std::uint64_t high = key.getWord(nbWords - 1);
    if (high >= BUSY) {
        throw system::Exception("FlatSet: a key whose highest word is %llx is no k-mer value",
                                static_cast<unsigned long long>(high));
    }
    // The highest word of a slot claims it: a single-word key is put in by
    // one compare-and-swap; a wider one marks the slot busy, writes its
    // lower words and then the highest, so that a thread that finds the
    // slot taken waits for the whole key before it compares.
    std::uint64_t slot = slotOf(key);
    for (std::uint64_t probes = 0; probes < nbSlots_; ++probes, slot = nextSlot(slot)) {
        std::uint64_t* words = words_ + slot * nbWords;
        std::uint64_t seen = __atomic_load_n(&words[nbWords - 1], __ATOMIC_ACQUIRE);
        if (seen == EMPTY) {
            const std::uint64_t claim = nbWords == 1 ? high : BUSY;
            if (__atomic_compare_exchange_n(&words[nbWords - 1], &seen, claim, false, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE)) {
                if constexpr (nbWords > 1) {
                    for (std::size_t i = 0; i + 1 < nbWords; ++i) {
                        __atomic_store_n(&words[i], key.getWord(i), __ATOMIC_RELAXED);
                    }
                    __atomic_store_n(&words[nbWords - 1], high, __ATOMIC_RELEASE);
                }
                return true;
            }
        }
        while (seen == BUSY) {
            seen = __atomic_load_n(&words[nbWords - 1], __ATOMIC_ACQUIRE);
        }
        if (seen != high) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i + 1 < nbWords; ++i) {
            same = same && __atomic_load_n(&words[i], __ATOMIC_RELAXED) == key.getWord(i);
        }
        if (same) {
            return false;
        }
    }
    throw system::Exception("FlatSet: no empty slot left among %llu", static_cast<unsigned long long>(nbSlots_));
}

template class FlatSet<math::LargeInt<1>>;
template class FlatSet<math::LargeInt<2>>;
template class FlatSet<math::LargeInt<3>>;
template class FlatSet<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
