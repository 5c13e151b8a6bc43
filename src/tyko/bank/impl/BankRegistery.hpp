// The process-wide table of bank factories by name: "fasta" (the default,
// also chosen by an empty name) and "binary". Graph construction takes its
// factory here when it is given a reads file name.
//
//     IBank* bank = BankRegistery::singleton().getFactory("")->createBank("a.fa,b.fa");
//
// Registering and looking up are meant for one thread; the creation of the
// singleton is safe against concurrent first calls.
#pragma once

#include <map>
#include <string>

#include "tyko/bank/IBankFactory.hpp"

namespace tyko::core::bank::impl {

class BankRegistery {
public:
    static BankRegistery& singleton();

    ~BankRegistery();
    BankRegistery(const BankRegistery&) = delete;
    BankRegistery& operator=(const BankRegistery&) = delete;

    // A name already registered keeps its factory; the new one is not held.
    void registerFactory(const std::string& name, IBankFactory* factory);

    // The factory of the name (empty: the default name); Exception "Bank
    // factory not registered for name '%s'" when there is none.
    IBankFactory* getFactory(const std::string& name = "");

private:
    BankRegistery();

    std::map<std::string, IBankFactory*> factories_;
    std::string defaultName_;
};

}  // namespace tyko::core::bank::impl
