// The factory registered as "binary": the uri is the path of a binary bank,
// whose reads are stored whole (no minimum run).
#pragma once

#include <string>

#include "tyko/bank/IBankFactory.hpp"

namespace tyko::core::bank::impl {

class BankBinaryFactory : public IBankFactory {
public:
    IBank* createBank(const std::string& uri) override;
};

}  // namespace tyko::core::bank::impl
