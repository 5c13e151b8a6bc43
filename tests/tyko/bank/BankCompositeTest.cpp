/*
 * Checks that several banks can be read as one, and that the FASTA factory builds such a bank from
 * a comma-separated URI. The composite goes through its banks in the order given, answers
 * questions of size and number with sums, and refuses insertion. The generated reads carry a
 * prefix and a number as their comment, so a list of comments shows which bank each read came from
 * and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BankTestUtil.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankComposite.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/bank/impl/BankFastaFactory.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::IBank;
using tyko::core::bank::Sequence;
using tyko::core::bank::impl::BankComposite;
using tyko::core::bank::impl::BankFasta;
using tyko::core::bank::impl::BankFastaFactory;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::test::TempDir;
using tyko::test::writeFile;

// Read i has i + 1 letters, so three reads make 1 + 2 + 3 = 6 letters and the longest has 3.
std::string fasta(const std::string& prefix, int n) {
    std::string content;
    for (int i = 0; i < n; ++i) {
        content += ">" + prefix + std::to_string(i) + "\n" + std::string(i + 1, 'A') + "\n";
    }
    return content;
}

std::vector<std::string> comments(IBank& bank) {
    std::vector<std::string> result;
    for (const tyko::test::Read& read : tyko::test::readAll(bank)) {
        result.push_back(read.comment);
    }
    return result;
}

TEST(BankCompositeTest, ReadsTheBanksInOrderAndSumsTheirAnswers) {
    TempDir dir;
    writeFile(dir.file("a.fa"), fasta("a", 3));
    writeFile(dir.file("b.fa"), fasta("b", 5));
    LocalCounted<IBank> bank(new BankComposite({new BankFasta(dir.file("a.fa")), new BankFasta(dir.file("b.fa"))}));
    EXPECT_EQ(comments(*bank), (std::vector<std::string>{"a0", "a1", "a2", "b0", "b1", "b2", "b3", "b4"}));
    // A plain sum of what the banks answer, so a negative result such as -2 is no number of reads.
    EXPECT_EQ(bank->getNbItems(), -2);
    EXPECT_EQ(bank->getId(), dir.file("a.fa") + "," + dir.file("b.fa"));
    EXPECT_EQ(bank->getSize(), tyko::test::readFile(dir.file("a.fa")).size() + tyko::test::readFile(dir.file("b.fa")).size());

    std::uint64_t n = 0, total = 0, max = 0;
    bank->estimate(n, total, max);
    EXPECT_EQ(n, 3u + 5u);
    EXPECT_EQ(total, (1u + 2 + 3) + (1u + 2 + 3 + 4 + 5));
    // The longest reads are summed as well: 3 + 5 = 8, though no read here has more than 5
    // letters.
    EXPECT_EQ(max, 3u + 5u);

    try {
        bank->insert(Sequence("ACGT"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), "Can't insert sequence in a composite bank.");
    }
}

TEST(BankCompositeTest, BanksWithoutReadsArePassedOver) {
    TempDir dir;
    writeFile(dir.file("empty.fa"), "");
    writeFile(dir.file("b.fa"), fasta("b", 2));
    LocalCounted<IBank> bank(new BankComposite({new BankFasta(dir.file("empty.fa")), new BankFasta(dir.file("b.fa")),
                                                new BankFasta(dir.file("empty.fa"))}));
    // The walk must move on from an empty first bank, and end without another item on an empty
    // last one.
    EXPECT_EQ(comments(*bank), (std::vector<std::string>{"b0", "b1"}));
}

TEST(BankCompositeTest, FastaFactoryCutsTheUriAtCommas) {
    BankFastaFactory factory;
    // The test creates no such files: building the banks does not need them.
    LocalCounted<IBank> two(factory.createBank("a.fa,b.fa"));
    auto* composite = dynamic_cast<BankComposite*>(two.get());
    ASSERT_NE(composite, nullptr);
    ASSERT_EQ(composite->getBanks().size(), 2u);
    EXPECT_EQ(composite->getBanks()[1]->getId(), "b.fa");

    LocalCounted<IBank> one(factory.createBank("a.fa,"));
    // The empty name after the comma is dropped, and a single name gives the FASTA bank itself,
    // not a composite of one.
    ASSERT_NE(dynamic_cast<BankFasta*>(one.get()), nullptr);
    EXPECT_EQ(one->getId(), "a.fa");

    for (const std::string uri : {"", ",,"}) {
        try {
            factory.createBank(uri);
            FAIL() << "no exception for '" << uri << "'";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), "BAD URI '" + uri + "'");
        }
    }
}

}  // namespace
