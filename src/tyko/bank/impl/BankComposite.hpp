// Several banks read as one: the reads of the first bank, then of the
// second, and so on; its size, count and estimates are the sums of theirs.
// A composite only reads: inserting into one throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tyko/bank/impl/AbstractBank.hpp"

namespace tyko::core::bank::impl {

class BankComposite : public AbstractBank {
public:
    // Holds every bank until the composite is destroyed.
    explicit BankComposite(const std::vector<IBank*>& banks);
    ~BankComposite() override;
    BankComposite(const BankComposite&) = delete;
    BankComposite& operator=(const BankComposite&) = delete;

    tools::dp::Iterator<Sequence>* iterator() override;
    // The sum of the banks' answers: -1 for each file bank.
    std::int64_t getNbItems() override;
    // The banks' ids joined by ",".
    std::string getId() override;

    using IBank::insert;
    void insert(const Sequence& item) override;
    void flush() override {}

    std::uint64_t getSize() override;
    void estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) override;

    const std::vector<IBank*>& getBanks() const { return banks_; }

private:
    std::vector<IBank*> banks_;
    // Filled by the first call that finds a non-zero (non-empty) answer.
    std::int64_t nbItems_ = 0;
    std::uint64_t size_ = 0;
    std::string id_;
};

}  // namespace tyko::core::bank::impl
