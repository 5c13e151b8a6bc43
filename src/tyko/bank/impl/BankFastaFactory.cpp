/*
 * Splits the uri at its commas and returns a new bank: "a.fa" gives a plain BankFasta, "a.fa,b.fa"
 * a composite of two.
 */
#include "tyko/bank/impl/BankFastaFactory.hpp"

#include <vector>

#include "tyko/bank/impl/BankComposite.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/misc/impl/TokenizerIterator.hpp"

namespace tyko::core::bank::impl {

IBank* BankFastaFactory::createBank(const std::string& uri) {
    std::vector<std::string> names;
    tools::misc::impl::TokenizerIterator tokens(uri.c_str(), ",");
    for (tokens.first(); !tokens.isDone(); tokens.next()) {
        names.emplace_back(tokens.item());
    }
    if (names.empty()) {
        throw system::Exception("BAD URI '%s'", uri.c_str());
    }
    if (names.size() == 1) {
        return new BankFasta(names.front(), false);
    }
    // Each bank is held until the composite holds it, so a failure frees them.
    std::vector<system::LocalCounted<IBank>> held;
    std::vector<IBank*> banks;
    // With one file in each bank, the limit of BankFasta::MAX_FILES doesn't bound the number of
    // names.
    for (const std::string& name : names) {
        banks.push_back(new BankFasta(name, false));
        held.emplace_back(banks.back());
    }
    // The references in held end on return; those of the composite keep the banks alive.
    return new BankComposite(banks);
}

}  // namespace tyko::core::bank::impl
