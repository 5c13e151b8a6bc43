// RecordGatherer<T>: the records that several workers select, handed over
// in batches and gathered under a lock into one block of System::memory()
// that grows up to a bound; a batch past it drops them all, and no more are
// gathered (a caller then finds the records another way).
//
//     RecordGatherer<Record> gatherer(maxItems);
//     // on each worker: std::vector<Record> held;
//     //     gatherer.keep(record, held); ... at its end gatherer.add(held);
//     RecordGatherer<Record>::Records records = gatherer.take();
//
// T is copied as bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "tyko/system/System.hpp"

namespace tyko::core::tools::collections::impl {

template <class T>
class RecordGatherer {
public:
    // The records gathered, in no order.
    struct Records {
        std::unique_ptr<T[], system::impl::MemoryFree> items;
        std::uint64_t size = 0;
    };

    // Within room for `maxItems`; with some room, none selected is a
    // gathering too (of no records).
    explicit RecordGatherer(std::uint64_t maxItems) : maxItems_(maxItems) {
        if (maxItems_ > 0) {
            grow(1);
        }
    }

    // Keeps `record` in a worker's `held` records, handed over once they
    // are a few thousand.
    void keep(const T& record, std::vector<T>& held) {
        held.push_back(record);
        if (held.size() >= RECORDS_PER_ADD) {
            add(held);
        }
    }

    // Takes the records of `batch`, which is left empty.
    void add(std::vector<T>& batch) {
        if (!batch.empty()) {
            const std::lock_guard<std::mutex> guard(lock_);
            const std::uint64_t size = records_.size + batch.size();
            if (dropped_ || size > maxItems_) {
                dropped_ = true;
                records_ = Records();
            } else {
                if (size > capacity_) {
                    grow(size);
                }
                std::memcpy(records_.items.get() + records_.size, batch.data(), batch.size() * sizeof(T));
                records_.size = size;
            }
        }
        batch.clear();
    }

    // The records gathered; no items when they were dropped.
    Records take() { return std::move(records_); }

private:
    // Records that a worker holds before it hands them over.
    static constexpr std::size_t RECORDS_PER_ADD = 4096;

    // Doubles the block (mapped blocks grow in place), at least to `size`
    // and at most to the bound; from a few thousand records.
    void grow(std::uint64_t size) {
        capacity_ = std::min(maxItems_, std::max({size, 2 * capacity_, std::uint64_t{4096}}));
        void* block = system::impl::System::memory().realloc(records_.items.get(), capacity_ * sizeof(T));
        (void)records_.items.release();
        records_.items.reset(static_cast<T*>(block));
    }

    std::mutex lock_;
    std::uint64_t maxItems_;
    std::uint64_t capacity_ = 0;
    bool dropped_ = false;
    Records records_;
};

}  // namespace tyko::core::tools::collections::impl
