// IHistogram: counters of k-mers by abundance, with a top entry that collects
// every abundance at or above the table's length. The counting step fills it
// and saves entries 1..length into the graph file's "histogram" collection as
// 16-byte Entry records.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

#include <hdf5.h>

#include <cstddef>
#include <cstdint>

namespace tyko::core::tools::misc {

class IHistogram : public virtual system::ISmartPointer {
public:
    // One stored row: index at byte 0, abundance at byte 8 (16 bytes).
    struct Entry {
        std::uint16_t index = 0;
        std::uint64_t abundance = 0;

        // A new compound type "index" (u16 @0) / "abundance" (u64 @8) of
        // size 16, owned by the caller; sets isCompound.
        static hid_t hdf5(bool& isCompound);
    };

    ~IHistogram() override {}

    virtual std::uint64_t getLength() = 0;
    virtual void inc(std::uint16_t abundance) = 0;
    virtual void save() = 0;
    // The counter of entry `index`; Exception when index > getLength().
    virtual std::uint64_t& get(std::uint16_t index) = 0;
    // Adds the counters 1..length of `other` (of the same length) into this
    // one, as one step against concurrent adds.
    virtual void add(IHistogram& other) = 0;
};

static_assert(sizeof(IHistogram::Entry) == 16 && offsetof(IHistogram::Entry, abundance) == 8,
              "the histogram record layout is a stored format");

}  // namespace tyko::core::tools::misc
