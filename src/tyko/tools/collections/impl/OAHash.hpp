// OAHash<T>: counts occurrences of k-mer values in one flat, linearly probed
// array. K-mer counting fills one table per partition, then walks it once
// with OAHash<T>::Iterator. There is no lookup and no removal; a stored key
// keeps its entry until the table grows.
//
// Entries live in an OAHash<T>::Area, memory of the memory service that the
// table either owns or borrows: a worker counting partition after partition
// gives each table the same area, so its pages are mapped once and never
// faulted in again. A table zeroes the entries it takes by writing them
// before any probe reads them.
//
// A table made from a budget alone has the budget's capacity from the start.
// A table given a first capacity starts there and, whenever an insertion
// takes it past 70 % full, moves its keys into a table about twice as large
// at the other end of the area; the old and the new table fit in the area
// together, so the last growth may be smaller and a table stops growing when
// no larger one fits beside it. A partition with few distinct values then
// touches little memory. A full table that cannot grow refuses a new key;
// crowded() tells beforehand that it is on its way there.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/HugePages.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/math/Divider.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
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

    // Room for the entries of successive tables, taken from the memory
    // service; an area smaller than one entry is refused.
    class Area {
    public:
        explicit Area(std::uint64_t bytes) : capacity_(bytes / sizeof(Entry)) {
            if (capacity_ == 0) {
                throw system::Exception("empty OAHash allocated");
            }
            entries_ = static_cast<Entry*>(system::impl::System::memory().malloc(capacity_ * sizeof(Entry)));
            // Probes land anywhere in a table of up to the whole area: with
            // small pages nearly each one would also miss the TLB.
            system::impl::adviseHugePages(entries_, capacity_ * sizeof(Entry));
        }
        // The first `capacity` entries of `whole` (at most all of them), which
        // outlives the view: its tables leave the entries past it alone, and
        // the entries they take count as taken in `whole` too.
        Area(Area& whole, std::uint64_t capacity)
            : capacity_(std::min(capacity, whole.capacity_)), entries_(whole.entries_), whole_(&whole) {
            if (capacity_ == 0) {
                throw system::Exception("empty OAHash allocated");
            }
        }
        ~Area() {
            if (whole_ == nullptr) {
                system::impl::System::memory().free(entries_);
            }
        }

        Area(const Area&) = delete;
        Area& operator=(const Area&) = delete;

        std::uint64_t getCapacity() const { return capacity_; }
        // The bytes that its tables have taken so far, at its two ends: the
        // pages that stay resident while the area lives.
        std::uint64_t getTouchedBytes() const { return (front_ + back_) * sizeof(Entry); }

        // The memory of its last `n` entries (at most all of them), for
        // other data than tables while no table takes them: they count as
        // taken from the back.
        void* lendBack(std::uint64_t n) {
            n = std::min(n, capacity_);
            take(entries_ + (capacity_ - n), n);
            return entries_ + (capacity_ - n);
        }

    private:
        friend class OAHash;

        // Records that `capacity` entries from `entries` on are taken.
        void take(const Entry* entries, std::uint64_t capacity) {
            const auto offset = static_cast<std::uint64_t>(entries - entries_);
            if (offset == 0) {
                front_ = std::max(front_, capacity);
            } else {
                back_ = std::max(back_, capacity_ - offset);
            }
            if (whole_ != nullptr) {
                whole_->take(entries, capacity);
            }
        }

        std::uint64_t capacity_;
        Entry* entries_ = nullptr;
        Area* whole_ = nullptr;
        std::uint64_t front_ = 0;
        std::uint64_t back_ = 0;
    };

    // The budget's capacity, fixed.
    explicit OAHash(std::uint64_t budgetBytes) : OAHash(budgetBytes, budgetBytes / sizeof(Entry), 1) {}

    // Starts at `initialCapacity` entries (at most the budget's) and grows.
    // Every capacity taken shares no factor with `coprimeTo`: the keys of
    // one partition have hashes of one residue modulo the partition count,
    // and a capacity with a common factor would leave whole classes of home
    // positions unused.
    OAHash(std::uint64_t budgetBytes, std::uint64_t initialCapacity, std::uint64_t coprimeTo)
        : owned_(std::make_unique<Area>(budgetBytes)), area_(*owned_), coprimeTo_(coprimeTo == 0 ? 1 : coprimeTo) {
        start(initialCapacity);
    }

    // The same in the caller's area, which outlives the table.
    OAHash(Area& area, std::uint64_t initialCapacity, std::uint64_t coprimeTo)
        : area_(area), coprimeTo_(coprimeTo == 0 ? 1 : coprimeTo) {
        start(initialCapacity);
    }

    OAHash(const OAHash&) = delete;
    OAHash& operator=(const OAHash&) = delete;

    void insert(const T& key) {
        const std::uint64_t hash = oahash(key);
        insertAt(key, home_.remainder(hash));
    }

    // The same for n keys, each home entry fetched from memory a few keys
    // ahead of its insertion: a large table misses the caches on nearly
    // every key, and the fetches then overlap. Each key's home is computed
    // once, when it is fetched, and again at insertion only if the table
    // has grown since.
    void insert(const T* keys, std::size_t n) {
        constexpr std::size_t ahead = 16;
        std::uint64_t hashes[ahead];
        std::uint64_t homes[ahead];
        std::uint64_t fetchedAt[ahead];
        auto fetch = [&](std::size_t i) {
            const std::size_t slot = i % ahead;
            hashes[slot] = oahash(keys[i]);
            homes[slot] = home_.remainder(hashes[slot]);
            fetchedAt[slot] = capacity_;
            __builtin_prefetch(&entries_[homes[slot]], 1);
        };
        for (std::size_t i = 0; i < std::min(ahead, n); ++i) {
            fetch(i);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t slot = i % ahead;
            const std::uint64_t home = fetchedAt[slot] == capacity_ ? homes[slot] : home_.remainder(hashes[slot]);
            const T& key = keys[i];
            if (i + ahead < n) {
                fetch(i + ahead);
            }
            insertAt(key, home);
        }
    }

    std::uint64_t getCapacity() const { return capacity_; }
    std::uint64_t getNbItems() const { return nbItems_; }

    // Whether the table is past 70 % full with no room left to grow: it
    // still counts, ever more slowly, until it is full. A caller that chose
    // a small first capacity can then start again with a larger one.
    bool crowded() const { return nbItems_ > capacity_ * 7 / 10; }

    // Calls f(entry) for every non-empty entry, in entry order: the walk of
    // the Iterator without a call per entry. The non-empty entries of a run
    // are listed first without a branch: empty and full entries alternate
    // at random, and a branch on each would mostly be mispredicted.
    template <typename F>
    void forEach(F&& f) const {
        constexpr std::uint64_t run = 256;
        std::uint32_t full[run];
        for (std::uint64_t start = 0; start < capacity_; start += run) {
            const Entry* entries = entries_ + start;
            const std::uint64_t n = std::min(run, capacity_ - start);
            std::uint64_t nbFull = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                full[nbFull] = static_cast<std::uint32_t>(i);
                nbFull += entries[i].abundance != 0;
            }
            for (std::uint64_t i = 0; i < nbFull; ++i) {
                f(entries[full[i]]);
            }
        }
    }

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
    // Counts `key`, whose home is `position`.
    void insertAt(const T& key, std::uint64_t position) {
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

    // The largest capacity up to n that shares no factor with coprimeTo_
    // (1 always qualifies).
    std::uint64_t coprime(std::uint64_t n) const {
        while (n > 1 && std::gcd(n, coprimeTo_) != 1) {
            --n;
        }
        return n;
    }

    // The smallest such capacity from n up, at most `limit`.
    std::uint64_t coprimeFrom(std::uint64_t n, std::uint64_t limit) const {
        while (n < limit && std::gcd(n, coprimeTo_) != 1) {
            ++n;
        }
        return std::min(n, limit);
    }

    void start(std::uint64_t initialCapacity) {
        const std::uint64_t largest = coprime(area_.capacity_);
        place(area_.entries_, initialCapacity == 0 ? 1 : std::min(coprime(initialCapacity), largest));
    }

    // Takes `capacity` zeroed entries from `entries` on. Zeroed by writing:
    // a fresh page first read maps the kernel's shared zero page, and the
    // first insertion on it then faults again and flushes the page mappings
    // of every thread of the process.
    void place(Entry* entries, std::uint64_t capacity) {
        system::impl::System::memory().memset(entries, 0, capacity * sizeof(Entry));
        area_.take(entries, capacity);
        entries_ = entries;
        capacity_ = capacity;
        home_ = math::Divider(capacity);
        // The next table goes to the other end of the area, beside this one.
        const std::uint64_t room = area_.capacity_ - capacity;
        nextCapacity_ = room > capacity ? coprimeFrom(2 * capacity, coprime(room)) : 0;
        growthThreshold_ =
            nextCapacity_ > capacity ? capacity * 7 / 10 : std::numeric_limits<std::uint64_t>::max();
    }

    // Moves every key and count into the next table.
    void grow() {
        Entry* const old = entries_;
        const std::uint64_t oldCapacity = capacity_;
        const bool atFront = old == area_.entries_;
        place(atFront ? area_.entries_ + (area_.capacity_ - nextCapacity_) : area_.entries_, nextCapacity_);
        for (std::uint64_t i = 0; i < oldCapacity; ++i) {
            if (old[i].abundance != 0) {
                std::uint64_t position = home_.remainder(oahash(old[i].value));
                while (entries_[position].abundance != 0) {
                    position = (position + 1 == capacity_) ? 0 : position + 1;
                }
                entries_[position] = old[i];
            }
        }
    }

    std::unique_ptr<Area> owned_;
    Area& area_;
    std::uint64_t coprimeTo_;
    std::uint64_t capacity_ = 0;
    std::uint64_t nextCapacity_ = 0;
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
