#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.hpp"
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
    EXPECT_EQ(registry.getFactory(""), registry.getFactory("fasta"));
    EXPECT_NE(dynamic_cast<BankBinaryFactory*>(registry.getFactory("binary")), nullptr);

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
    EXPECT_EQ(static_cast<BankBinaryFactory*>(other.get())->getRefCount(), 1);
}

TEST(BankRegisteryTest, BinaryFactoryStoresReadsWhole) {
    LocalCounted<IBank> bank(BankRegistery::singleton().getFactory("binary")->createBank("x.bin"));
    ASSERT_NE(dynamic_cast<BankBinary*>(bank.get()), nullptr);
    EXPECT_EQ(bank->getId(), "x.bin");
}

// Banks read their input twice (estimate, then conversion): a pipe, such as
// /dev/stdin under `cat reads.fa |` or `<(zcat reads.fa.gz)`, is refused by
// the factories before any work, and by an iterator, with the reason.
TEST(BankRegisteryTest, PipesAreRefusedUpFront) {
    tyko::test::TempDir dir;
    const std::string fifo = dir.file("reads.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string pipePath = "/dev/fd/" + std::to_string(ends[0]);
    for (const std::string& path : {fifo, pipePath}) {
        SCOPED_TRACE(path);
        const std::string expected = "cannot read " + path + ": not a regular file; the reads are read twice";
        for (const std::string& uri : {path, dir.file("a.fa") + "," + path}) {
            try {
                LocalCounted<IBank> bank(BankRegistery::singleton().getFactory("fasta")->createBank(uri));
                FAIL() << "no exception for " << uri;
            } catch (const Exception& e) {
                EXPECT_EQ(e.getMessage(), expected);
            }
        }
        try {
            LocalCounted<IBank> bank(BankRegistery::singleton().getFactory("binary")->createBank(path));
            FAIL() << "no exception from the binary factory";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), expected);
        }
        BankFasta direct(path);
        try {
            LocalCounted<BankFasta::Iterator> it(new BankFasta::Iterator(direct));
            FAIL() << "no exception from the iterator";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), expected);
        }
    }
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
