/*
 * Presents several banks as one read-only bank. Iteration chains one iterator per bank, while
 * sizes, ids and estimates are gathered by asking each bank in turn. Size, item count and id are
 * kept after the first call, so later changes in the banks do not show.
 */
#include "tyko/bank/impl/BankComposite.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/impl/CompositeIterator.hpp"

namespace tyko::core::bank::impl {

BankComposite::BankComposite(const std::vector<IBank*>& banks) : banks_(banks) {
    // Each bank is held by a reference until the destructor's matching forget(); a bank listed
    // twice is counted twice.
    for (IBank* bank : banks_) {
        bank->use();
    }
}

BankComposite::~BankComposite() {
    for (IBank* bank : banks_) {
        bank->forget();
    }
}

tools::dp::Iterator<Sequence>* BankComposite::iterator() {
    std::vector<tools::dp::Iterator<Sequence>*> iterators;
    iterators.reserve(banks_.size());
    try {
        for (IBank* bank : banks_) {
            // A bank's iterator() may throw midway, leaving earlier iterators to the handler
            // below.
            iterators.push_back(bank->iterator());
        }
        return new tools::dp::impl::CompositeIterator<Sequence>(iterators);
    } catch (...) {
        // Nobody holds the iterators made before the failure yet.
        for (tools::dp::Iterator<Sequence>* it : iterators) {
            delete it;
        }
        throw;
    }
}

std::int64_t BankComposite::getNbItems() {
    if (nbItems_ == 0) {
        for (IBank* bank : banks_) {
            nbItems_ += bank->getNbItems();
        }
    }
    return nbItems_;
}

std::uint64_t BankComposite::getSize() {
    // 0 means not computed yet, so a total of 0 is summed again on each call.
    if (size_ == 0) {
        for (IBank* bank : banks_) {
            size_ += bank->getSize();
        }
    }
    return size_;
}

std::string BankComposite::getId() {
    if (id_.empty()) {
        for (std::size_t i = 0; i < banks_.size(); ++i) {
            // Ids are joined in bank order: "a" and "b" give "a,b".
            id_ += (i == 0 ? "" : ",") + banks_[i]->getId();
        }
    }
    return id_;
}

void BankComposite::insert(const Sequence&) { throw system::Exception("Can't insert sequence in a composite bank."); }

void BankComposite::estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) {
    nbSequences = totalSize = maxSize = 0;
    for (IBank* bank : banks_) {
        std::uint64_t n = 0, total = 0, max = 0;
        // The estimate threshold applied is each bank's own, not the composite's.
        bank->estimate(n, total, max);
        nbSequences += n;
        totalSize += total;
        maxSize += max;
    }
}

}  // namespace tyko::core::bank::impl
