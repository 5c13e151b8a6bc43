#include "tyko/bank/impl/BankBinaryFactory.hpp"

#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/bank/impl/RereadableInput.hpp"

namespace tyko::core::bank::impl {

IBank* BankBinaryFactory::createBank(const std::string& uri) {
    requireRereadable(uri);
    return new BankBinary(uri, 0);
}

}  // namespace tyko::core::bank::impl
