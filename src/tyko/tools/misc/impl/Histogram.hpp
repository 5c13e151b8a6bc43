// Histogram: counters of k-mers by abundance (entry i counts abundance i, the
// top entry every abundance of length or more), saved as entries 1..length
// into a bag. HistogramCache: a private histogram for one worker thread that
// adds itself into the shared one when destroyed.
//
//     Histogram shared(10000, bag);          // every worker:
//     { HistogramCache mine(&shared, nullptr); mine.inc(abundance); ... }
//     shared.save();
//
// inc() is not synchronised (one thread per table). Merges into a shared
// histogram always take that histogram's own lock, so caches destroyed by
// several threads at once lose no counts whatever synchronizer they were
// given.
#pragma once

#include "tyko/system/ISynchronizer.hpp"
#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/misc/IHistogram.hpp"

#include <cstdint>

namespace tyko::core::tools::misc::impl {

class Histogram : public IHistogram, public system::SmartPointer {
public:
    // length below 65536, so every entry's 16-bit index is its position.
    Histogram(std::uint64_t length, collections::Bag<Entry>* bag = nullptr);
    ~Histogram() override;

    Histogram(const Histogram&) = delete;
    Histogram& operator=(const Histogram&) = delete;

    void setBag(collections::Bag<Entry>* bag);

    std::uint64_t getLength() override { return length_; }
    void inc(std::uint16_t abundance) override { ++table_[abundance < length_ ? abundance : length_].abundance; }
    // Inserts entries 1..length into the bag (no flush).
    void save() override;
    std::uint64_t& get(std::uint16_t index) override;
    void add(IHistogram& other) override;

private:
    const std::uint64_t length_;
    Entry* table_ = nullptr;
    collections::Bag<Entry>* bag_ = nullptr;
    system::ISynchronizer* synchro_ = nullptr;
};

class HistogramCache : public IHistogram, public system::SmartPointer {
public:
    // `synchro` may be null: the shared histogram's own lock protects the merge.
    HistogramCache(IHistogram* shared, system::ISynchronizer* synchro);
    // The merge; never throws.
    ~HistogramCache() override;

    HistogramCache(const HistogramCache&) = delete;
    HistogramCache& operator=(const HistogramCache&) = delete;

    std::uint64_t getLength() override { return local_->getLength(); }
    void inc(std::uint16_t abundance) override { local_->inc(abundance); }
    // The shared histogram's save().
    void save() override { shared_->save(); }
    std::uint64_t& get(std::uint16_t index) override { return local_->get(index); }
    void add(IHistogram& other) override { local_->add(other); }

private:
    IHistogram* shared_ = nullptr;
    system::ISynchronizer* synchro_ = nullptr;
    Histogram* local_ = nullptr;
};

}  // namespace tyko::core::tools::misc::impl
