// OAHash<T>: counts occurrences of k-mer values in one flat, linearly probed
// array sized from a memory budget in bytes. K-mer counting fills one table
// per partition, then walks it once with OAHash<T>::Iterator. There is no
// lookup and no removal; a stored key keeps its entry for the table's life.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>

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

    explicit OAHash(std::uint64_t budgetBytes) : capacity_(budgetBytes / sizeof(Entry)) {
        if (capacity_ == 0) {
            throw system::Exception("empty OAHash allocated");
        }
        // From the heap directly: the table is a short-lived, per-partition
        // block that the memory service's counters need not follow.
        entries_ = static_cast<Entry*>(std::calloc(capacity_, sizeof(Entry)));
        if (entries_ == nullptr) {
            throw system::Exception("no memory for calloc");
        }
    }

    ~OAHash() { std::free(entries_); }

    OAHash(const OAHash&) = delete;
    OAHash& operator=(const OAHash&) = delete;

    void insert(const T& key) {
        std::uint64_t position = oahash(key) % capacity_;
        for (std::uint64_t probes = 0;;) {
            Entry& entry = entries_[position];
            if (entry.abundance == 0) {
                entry.value = key;
                entry.abundance = 1;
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
    std::uint64_t capacity_;
    Entry* entries_ = nullptr;
};

extern template class OAHash<math::LargeInt<1>>;
extern template class OAHash<math::LargeInt<2>>;
extern template class OAHash<math::LargeInt<3>>;
extern template class OAHash<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
