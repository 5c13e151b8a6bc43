/*
 * Maps names to factories and owns one reference on each, taken by registerFactory() and given
 * back by the destructor. The constructor registers both formats, so the first lookup already
 * finds them.
 */
#include "tyko/bank/impl/BankRegistery.hpp"

#include "tyko/bank/impl/BankBinaryFactory.hpp"
#include "tyko/bank/impl/BankFastaFactory.hpp"
#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

BankRegistery& BankRegistery::singleton() {
    static BankRegistery instance;
    return instance;
}

BankRegistery::BankRegistery() {
    registerFactory("fasta", new BankFastaFactory());
    registerFactory("binary", new BankBinaryFactory());
    defaultName_ = "fasta";
}

BankRegistery::~BankRegistery() {
    for (auto& entry : factories_) {
        entry.second->forget();
    }
}

void BankRegistery::registerFactory(const std::string& name, IBankFactory* factory) {
    // Tested before use(), so a refused factory gains no reference here.
    if (factories_.count(name) != 0) {
        return;
    }
    factory->use();
    factories_.emplace(name, factory);
}

IBankFactory* BankRegistery::getFactory(const std::string& name) {
    // The default replaces an empty name for the lookup only; the exception shows the name as
    // given.
    const std::string& key = name.empty() ? defaultName_ : name;
    const auto found = factories_.find(key);
    if (found == factories_.end()) {
        throw system::Exception("Bank factory not registered for name '%s'", name.c_str());
    }
    return found->second;
}

}  // namespace tyko::core::bank::impl
