// Makes a bank from a uri; the registry (BankRegistery) maps names such as
// "fasta" and "binary" to factories.
#pragma once

#include <string>

#include "tyko/bank/IBank.hpp"
#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::bank {

class IBankFactory : public system::SmartPointer {
public:
    ~IBankFactory() override = default;

    // A new bank (reference count 0) for the uri.
    virtual IBank* createBank(const std::string& uri) = 0;
};

}  // namespace tyko::core::bank
