#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BankTestUtil.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankConverterAlgorithm.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::IBank;
using tyko::core::bank::impl::BankConverterAlgorithm;
using tyko::core::bank::impl::BankFasta;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::core::tools::misc::IPropertiesVisitor;
using tyko::core::tools::misc::IProperty;
using tyko::test::TempDir;
using tyko::test::writeFile;

// "depth key=value" for every property, in order.
std::vector<std::string> flatten(tyko::core::tools::misc::IProperties& properties) {
    struct Collect : IPropertiesVisitor {
        void visitBegin() override {}
        void visitProperty(IProperty* p) override {
            lines.push_back(std::to_string(p->depth) + " " + p->key + "=" + p->value);
        }
        void visitEnd() override {}
        std::vector<std::string> lines;
    };
    LocalCounted<Collect> collect(new Collect);
    properties.accept(collect.get());
    return collect->lines;
}

TEST(BankConverterAlgorithmTest, ConvertsWithMinimumRunAndRecordsStatistics) {
    TempDir dir;
    writeFile(dir.file("in.fa"), ">a\nACGTNACGTACGT\n>b\nAC\n>c\nNNNN\n");
    const std::string out = dir.file("bank.bin");
    writeFile(out, "an older file to be replaced");
    LocalCounted<BankConverterAlgorithm> convert(new BankConverterAlgorithm(new BankFasta(dir.file("in.fa")), 3, out));
    convert->execute();

    std::vector<std::string> letters;
    for (const tyko::test::Read& read : tyko::test::readAll(*convert->getResult())) {
        letters.push_back(read.letters);
    }
    EXPECT_EQ(letters, (std::vector<std::string>{"ACGT", "ACGTACGT"}));

    std::vector<std::string> info = flatten(*convert->getInfo());
    ASSERT_EQ(info.size(), 9u);
    for (std::size_t timed : {7, 8}) {
        info[timed] = info[timed].substr(0, info[timed].find('='));
    }
    // 19 letters read; records of 4 and 8 nucleotides take 4 + 5 + 6 bytes.
    EXPECT_EQ(info, (std::vector<std::string>{"0 bankconverter=", "1 info=", "2 input=" + dir.file("in.fa"),
                                              "2 sequences_number=3", "2 sequences_size=19", "2 output_size=15",
                                              "2 ratio=1.267", "1 time", "2 conversion"}));
}

TEST(BankConverterAlgorithmTest, InputWithoutReadsMakesNoFile) {
    TempDir dir;
    writeFile(dir.file("in.fa"), "");
    const std::string out = dir.file("bank.bin");
    LocalCounted<BankConverterAlgorithm> convert(new BankConverterAlgorithm(new BankFasta(dir.file("in.fa")), 3, out));
    convert->execute();
    EXPECT_FALSE(tyko::test::fileExists(out));
    EXPECT_EQ(convert->getInfo()->getStr("sequences_number"), "0");
    EXPECT_EQ(convert->getInfo()->getStr("output_size"), "0");
    EXPECT_NE(convert->getInfo()->getStr("ratio").find("nan"), std::string::npos);
}

TEST(BankConverterAlgorithmTest, OutputIsRemovedEvenWhenTheConversionFails) {
    TempDir dir;
    const std::string out = dir.file("bank.bin");
    writeFile(out, "old");
    LocalCounted<BankConverterAlgorithm> convert(
        new BankConverterAlgorithm(new BankFasta(dir.file("missing.fa")), 0, out));
    EXPECT_THROW(convert->execute(), Exception);
    EXPECT_FALSE(tyko::test::fileExists(out));
}

}  // namespace
