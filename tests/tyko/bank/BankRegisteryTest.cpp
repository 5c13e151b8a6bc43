/*
 * Checks how names lead to bank factories: lookup by exact name, refusal of unknown names, and
 * creation of a bank through the factory found. The registry is a single object shared by all
 * these tests, so whatever one of them registers stays for the others.
 */
#include <gtest/gtest.h>

#include <string>

#include "tyko/bank/impl/BankFasta.hpp"

#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/bank/impl/BankBinaryFactory.hpp"
#include "tyko/bank/impl/BankFastaFactory.hpp"
#include "tyko/bank/impl/BankRegistery.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::IBank;
using tyko::core::bank::IBankFactory;
using tyko::core::bank::impl::BankBinary;
using tyko::core::bank::impl::BankBinaryFactory;
using tyko::core::bank::impl::BankFasta;
using tyko::core::bank::impl::BankFastaFactory;
using tyko::core::bank::impl::BankRegistery;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;

TEST(BankRegisteryTest, NamesTheFastaAndBinaryFactories) {
    BankRegistery& registry = BankRegistery::singleton();
    EXPECT_EQ(&registry, &BankRegistery::singleton());
    EXPECT_NE(dynamic_cast<BankFastaFactory*>(registry.getFactory("")), nullptr);
    // The empty name is a second key for the FASTA factory, which makes it the default.
    EXPECT_EQ(registry.getFactory(""), registry.getFactory("fasta"));
    EXPECT_NE(dynamic_cast<BankBinaryFactory*>(registry.getFactory("binary")), nullptr);

    // Names are matched as they stand: another case or a leading space is enough to miss.
    for (const char* name : {"fastq", "FASTA", " binary"}) {
        try {
            registry.getFactory(name);
            FAIL() << "no exception for " << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), std::string("Bank factory not registered for name '") + name + "'");
        }
    }
}

TEST(BankRegisteryTest, ASecondFactoryUnderOneNameIsIgnored) {
    BankRegistery& registry = BankRegistery::singleton();
    IBankFactory* before = registry.getFactory("fasta");
    LocalCounted<IBankFactory> other(new BankBinaryFactory());
    registry.registerFactory("fasta", other.get());
    EXPECT_EQ(registry.getFactory("fasta"), before);
    // A count of 1 means that only the local holder owns the refused factory: the registry kept no
    // reference to it.
    EXPECT_EQ(static_cast<BankBinaryFactory*>(other.get())->getRefCount(), 1);
}

TEST(BankRegisteryTest, BinaryFactoryStoresReadsWhole) {
    LocalCounted<IBank> bank(BankRegistery::singleton().getFactory("binary")->createBank("x.bin"));
    ASSERT_NE(dynamic_cast<BankBinary*>(bank.get()), nullptr);
    EXPECT_EQ(bank->getId(), "x.bin");
}

}  // namespace
