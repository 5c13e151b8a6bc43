/*
 * Makes binary banks that keep each non-empty read as a single record.
 */
#include "tyko/bank/impl/BankBinaryFactory.hpp"

#include "tyko/bank/impl/BankBinary.hpp"

namespace tyko::core::bank::impl {

IBank* BankBinaryFactory::createBank(const std::string& uri) {
    return new BankBinary(uri, 0);
}

}  // namespace tyko::core::bank::impl
