// The interface of every bank of reads: a source (iterator()) and a sink
// (insert() then flush()) of Sequence values, with size estimates from a scan
// of its first reads.
//
// Reading: it = bank->iterator(); it->first(); while (!it->isDone()) { use
// it->item(); it->next(); }. The item is overwritten by every next().
// Writing: insert() every read, then flush(), which completes the bank on its
// medium. The caller keeps the bank alive while one of its iterators is used.
#pragma once

#include <cstdint>
#include <string>

#include "tyko/bank/Sequence.hpp"
#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/collections/Iterable.hpp"

namespace tyko::core::bank {

class IBank : public tools::collections::Iterable<Sequence>, public tools::collections::Bag<Sequence> {
public:
    ~IBank() override = default;

    // -1 for every bank that cannot count its reads without reading them.
    std::int64_t getNbItems() override = 0;

    virtual std::string getId() = 0;

    using tools::collections::Bag<Sequence>::insert;

    // Size of the bank in bytes.
    virtual std::uint64_t getSize() = 0;

    // Sets the three outputs to 0, then to estimates of the number of reads,
    // their total number of nucleotides and the longest read, from a scan of
    // the first getEstimateThreshold() reads scaled to the whole bank.
    virtual void estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) = 0;

    // Each runs a whole estimate().
    virtual std::uint64_t estimateNbSequences() = 0;
    virtual std::uint64_t estimateSequencesSize() = 0;

    virtual std::uint64_t getEstimateThreshold() = 0;
    virtual void setEstimateThreshold(std::uint64_t nbSequences) = 0;
};

}  // namespace tyko::core::bank
