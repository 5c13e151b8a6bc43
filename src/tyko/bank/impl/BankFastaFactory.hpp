// The factory registered as "fasta": a uri of file names separated by ","
// gives a BankFasta, or a BankComposite of one BankFasta per name.
#pragma once

#include <string>

#include "tyko/bank/IBankFactory.hpp"

namespace tyko::core::bank::impl {

class BankFastaFactory : public IBankFactory {
public:
    // Throws Exception "BAD URI '%s'" when the uri names no file.
    IBank* createBank(const std::string& uri) override;
};

}  // namespace tyko::core::bank::impl
