/*
 * Counts abundances in a flat table and merges the tables of several workers. A cache counts into
 * a private Histogram without locking, and its destructor passes that table to the shared add(),
 * which sums it entry by entry under a lock. Caches must therefore be destroyed before the shared
 * histogram is saved, or their counts are missing from the bag.
 */
#include "tyko/tools/misc/impl/Histogram.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

#include <cstdio>
#include <limits>

namespace tyko::core::tools::misc {

// Offsets and total size come from the struct itself, so padding between the two fields is
// accounted for. The native types must keep matching the widths of the fields. The returned type
// is left open for the caller.
hid_t IHistogram::Entry::hdf5(bool& isCompound) {
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Entry));
    H5Tinsert(type, "index", offsetof(Entry, index), H5T_NATIVE_UINT16);
    H5Tinsert(type, "abundance", offsetof(Entry, abundance), H5T_NATIVE_UINT64);
    isCompound = true;
    return type;
}

}  // namespace tyko::core::tools::misc

namespace tyko::core::tools::misc::impl {

using system::impl::System;

Histogram::Histogram(std::uint64_t length, collections::Bag<Entry>* bag) : length_(length) {
    if (length > std::numeric_limits<std::uint16_t>::max()) {
        throw system::Exception("Histogram length %llu: at most 65535", static_cast<unsigned long long>(length));
    }
    // One extra entry lets an abundance serve directly as its position. With length 3 the table
    // holds entries 0 to 3, and inc(7) lands in entry 3.
    table_ = static_cast<Entry*>(System::memory().calloc(length + 1, sizeof(Entry)));
    System::memory().memset(table_, 0, (length + 1) * sizeof(Entry));
    for (std::uint64_t i = 0; i <= length; ++i) {
        table_[i].index = static_cast<std::uint16_t>(i);
    }
    // The destructor does not run when a constructor throws, so the table has to be freed here.
    try {
        system::setCounted(synchro_, System::thread().newSynchronizer());
    } catch (...) {
        System::memory().free(table_);
        throw;
    }
    setBag(bag);
}

Histogram::~Histogram() {
    setBag(nullptr);
    system::setCounted(synchro_, static_cast<system::ISynchronizer*>(nullptr));
    System::memory().free(table_);
}

void Histogram::setBag(collections::Bag<Entry>* bag) { system::setCounted(bag_, bag); }

void Histogram::save() {
    if (bag_ == nullptr) {
        throw system::Exception("Histogram::save without a bag");
    }
    bag_->insert(table_ + 1, length_);
}

std::uint64_t& Histogram::get(std::uint16_t index) {
    if (index > length_) {
        throw system::Exception("Histogram::get: index %u above length %llu", static_cast<unsigned>(index),
                                static_cast<unsigned long long>(length_));
    }
    return table_[index].abundance;
}

void Histogram::add(IHistogram& other) {
    if (other.getLength() != length_) {
        throw system::Exception("Histogram::add: lengths %llu and %llu differ",
                                static_cast<unsigned long long>(length_),
                                static_cast<unsigned long long>(other.getLength()));
    }
    // The lock covers this table only: no thread may still be counting in the other one. Entry 0
    // is left out, as in save(). The counter is 64 bits wide because a 16-bit one would wrap at
    // length 65535 and never end the loop.
    system::LocalSynchronizer lock(synchro_);
    for (std::uint64_t i = 1; i <= length_; ++i) {
        table_[i].abundance += other.get(static_cast<std::uint16_t>(i));
    }
}

HistogramCache::HistogramCache(IHistogram* shared, system::ISynchronizer* synchro) {
    if (shared == nullptr) {
        throw system::Exception("HistogramCache needs a shared histogram");
    }
    // The equal length is what add() demands at the merge. This step comes first because it can
    // throw, and at this point no reference to the shared objects has been taken.
    system::setCounted(local_, new Histogram(shared->getLength()));
    system::setCounted(shared_, shared);
    system::setCounted(synchro_, synchro);
}

// The shared histogram is released only after the merge has used it. A merge that throws a system
// exception is reported and its counts are lost, since an exception leaving a destructor would end
// the program.
HistogramCache::~HistogramCache() {
    try {
        system::LocalSynchronizer lock(synchro_);
        shared_->add(*local_);
    } catch (const system::Exception& e) {
        std::fprintf(stderr, "HistogramCache: merge failed: %s\n", e.getMessageText());
    }
    system::setCounted(shared_, static_cast<IHistogram*>(nullptr));
    system::setCounted(synchro_, static_cast<system::ISynchronizer*>(nullptr));
    system::setCounted(local_, static_cast<Histogram*>(nullptr));
}

}  // namespace tyko::core::tools::misc::impl
