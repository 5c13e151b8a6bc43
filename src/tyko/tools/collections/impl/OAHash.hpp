// OAHash<T>: counts occurrences of k-mer values in one flat, linearly probed
// array. K-mer counting fills one table per partition, then walks it once
// with OAHash<T>::Iterator. There is no lookup and no removal; a stored key
// keeps its entry until the table grows.
//
// A table made from a budget alone has the budget's capacity from the start.
// A table given a first capacity starts there and, whenever an insertion
// takes it past 70 % full, moves its keys into a table about twice as large,
// never beyond the budget's capacity: a partition with few distinct values
// then touches little memory. A full table of the largest capacity refuses a
// new key.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/math/Divider.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

// One counted value; an abundance of 0 marks an empty entry.
template <typename T, typename CountType = std::uint16_t>
struct Abundance {
    T value{};
    CountType abundance{};
};

namespace tyko::core::tools::collections::impl {

template <typename T>
class OAHash {
public:
    using Entry = Abundance<T, std::uint16_t>;

    // The budget's capacity, fixed.
    explicit OAHash(std::uint64_t budgetBytes) : OAHash(budgetBytes, budgetBytes / sizeof(Entry), 1) {}

    // Starts at `initialCapacity` entries (at most the budget's) and grows.
    // Every capacity taken shares no factor with `coprimeTo`: the keys of
    // one partition have hashes of one residue modulo the partition count,
    // and a capacity with a common factor would leave whole classes of home
    // positions unused.
    OAHash(std::uint64_t budgetBytes, std::uint64_t initialCapacity, std::uint64_t coprimeTo)
        : maxCapacity_(budgetBytes / sizeof(Entry)), coprimeTo_(coprimeTo == 0 ? 1 : coprimeTo) {
        if (maxCapacity_ == 0) {
            throw system::Exception("empty OAHash allocated");
        }
        maxCapacity_ = coprime(maxCapacity_);
        allocate(initialCapacity == 0 ? 1 : std::min(coprime(initialCapacity), maxCapacity_));
    }

    ~OAHash() { std::free(entries_); }

    OAHash(const OAHash&) = delete;
    OAHash& operator=(const OAHash&) = delete;

    void insert(const T& key) {
        std::uint64_t position = home_.remainder(oahash(key));
        for (std::uint64_t probes = 0;;) {
            Entry& entry = entries_[position];
            if (entry.abundance == 0) {
                entry.value = key;
                entry.abundance = 1;
                if (++nbItems_ > growthThreshold_) {
                    grow();
                }
                return;
            }
            if (entry.value == key) {
                // Saturate: a count wrapping to 0 would empty a live entry.
                if (entry.abundance != std::numeric_limits<std::uint16_t>::max()) {
                    ++entry.abundance;
                }
                return;
            }
            position = (position + 1 == capacity_) ? 0 : position + 1;
            if (++probes == capacity_) {
                throw system::Exception("OAHash: max rehashes reached: %lld (notify a developer)",
                                        static_cast<long long>(capacity_));
            }
        }
    }

    // The same for n keys, each home entry fetched from memory a few keys
    // ahead of its insertion: a large table misses the caches on nearly
    // every key, and the fetches then overlap.
    void insert(const T* keys, std::size_t n) {
        constexpr std::size_t ahead = 8;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + ahead < n) {
                __builtin_prefetch(&entries_[home_.remainder(oahash(keys[i + ahead]))], 1);
            }
            insert(keys[i]);
        }
    }

    std::uint64_t getCapacity() const { return capacity_; }

    // Walks the non-empty entries in entry order, copying each into the slot
    // that setItem() gave (or the default one).
    class Iterator : public dp::Iterator<Entry> {
    public:
        explicit Iterator(const OAHash& table) : table_(table) {}

        void first() override {
            done_ = false;
            current_ = beforeFirst;
            end_ = table_.capacity_;
            next();
        }

        void next() override {
            if (done_) {
                return;
            }
            while (++current_ != end_) {
                const Entry& entry = table_.entries_[current_];
                if (entry.abundance != 0) {
                    *this->currentItem = entry;
                    return;
                }
            }
            done_ = true;
        }

        bool isDone() override { return done_; }
        Entry& item() override { return *this->currentItem; }

    private:
        // Unsigned wrap: one step past it is entry 0.
        static constexpr std::uint64_t beforeFirst = std::numeric_limits<std::uint64_t>::max();

        const OAHash& table_;
        std::uint64_t current_ = beforeFirst;
        std::uint64_t end_ = 0;
        bool done_ = true;
    };

private:
    // The largest capacity up to n that shares no factor with coprimeTo_
    // (1 always qualifies).
    std::uint64_t coprime(std::uint64_t n) const {
        while (n > 1 && std::gcd(n, coprimeTo_) != 1) {
            --n;
        }
        return n;
    }

    // The smallest such capacity from n up, at most the largest capacity.
    std::uint64_t coprimeFrom(std::uint64_t n) const {
        while (n < maxCapacity_ && std::gcd(n, coprimeTo_) != 1) {
            ++n;
        }
        return std::min(n, maxCapacity_);
    }

    // Changes nothing when it throws. Zeroed by writing, not by calloc:
    // fresh pages that are read before they are written fault twice, and the
    // second fault flushes the page mappings of every thread of the process.
    void allocate(std::uint64_t capacity) {
        const std::uint64_t bytes = capacity * sizeof(Entry);
        void* memory = std::malloc(bytes);
        if (memory == nullptr) {
            throw system::Exception("OAHash: no memory for %llu entries", static_cast<unsigned long long>(capacity));
        }
        std::memset(memory, 0, bytes);
        entries_ = static_cast<Entry*>(memory);
        capacity_ = capacity;
        home_ = math::Divider(capacity);
        growthThreshold_ = capacity_ < maxCapacity_ ? capacity_ * 7 / 10 : std::numeric_limits<std::uint64_t>::max();
    }

    // Moves every key and count into a table of about twice the capacity.
    void grow() {
        Entry* const old = entries_;
        const std::uint64_t oldCapacity = capacity_;
        allocate(coprimeFrom(2 * oldCapacity));
        for (std::uint64_t i = 0; i < oldCapacity; ++i) {
            if (old[i].abundance != 0) {
                std::uint64_t position = home_.remainder(oahash(old[i].value));
                while (entries_[position].abundance != 0) {
                    position = (position + 1 == capacity_) ? 0 : position + 1;
                }
                entries_[position] = old[i];
            }
        }
        std::free(old);
    }

    std::uint64_t maxCapacity_;
    std::uint64_t coprimeTo_;
    std::uint64_t capacity_ = 0;
    std::uint64_t nbItems_ = 0;
    std::uint64_t growthThreshold_ = 0;
    math::Divider home_{1};
    Entry* entries_ = nullptr;
};

extern template class OAHash<math::LargeInt<1>>;
extern template class OAHash<math::LargeInt<2>>;
extern template class OAHash<math::LargeInt<3>>;
extern template class OAHash<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
