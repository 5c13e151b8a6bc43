#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BankTestUtil.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/bank/impl/BankComposite.hpp"
#include "tyko/bank/impl/BankConverterAlgorithm.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::IBank;
using tyko::core::bank::impl::BankBinary;
using tyko::core::bank::impl::BankComposite;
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
    // Lines keep the order of the visit and the depth shows the nesting, so one comparison covers
    // keys, values and the shape of the tree.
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
    // Of the three reads only the first leaves records: its N cuts it into 4 and 8 letters, while
    // AC is shorter than 3 and NNNN has no nucleotide.
    EXPECT_EQ(letters, (std::vector<std::string>{"ACGT", "ACGTACGT"}));

    // The figures describe both ends: 3 sequences and 19 letters are what was read, although two
    // records were stored, and the ratio is letters read over bytes written, 19 / 15 = 1.267.
    std::vector<std::string> info = flatten(*convert->getInfo());
    // Asserted, since the loop below indexes entries 7 and 8.
    ASSERT_EQ(info.size(), 9u);
    for (std::size_t timed : {7, 8}) {
        // Timed values differ from run to run, so just the depth and the key are kept.
        info[timed] = info[timed].substr(0, info[timed].find('='));
    }
    // 19 letters read; records of 4 and 8 nucleotides take 4 + 5 + 6 bytes.
    EXPECT_EQ(info, (std::vector<std::string>{"0 bankconverter=", "1 info=", "2 input=" + dir.file("in.fa"),
                                              "2 sequences_number=3", "2 sequences_size=19", "2 output_size=15",
                                              "2 ratio=1.267", "1 time", "2 conversion"}));
}

// A file that cannot be opened gives an empty text, which then fails the comparison with the
// expected bytes.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BankConverterAlgorithmTest, SeveralThreadsWriteTheFileOneThreadWould) {
    TempDir dir;
    // Enough reads for many batches, of every length with N and other
    // letters that cut, and reads longer than a block's buffer, which make
    // batches of their own and enlarge the buffer.
    std::mt19937_64 random(8);
    std::string fasta;
    std::size_t nbLetters = 0;
    for (int i = 0; i < 30000; ++i) {
        std::size_t length = random() % 300;
        if (i % 7000 == 3) {
            length = 250000 + random() % 1000;
        }
        nbLetters += length;
        std::string read(length, 'A');
        for (char& c : read) {
            const std::uint64_t r = random() % 200;
            c = r == 0 ? 'N' : r == 1 ? 'R' : "ACGT"[r % 4];
        }
        fasta += ">r" + std::to_string(i) + "\n" + read + "\n";
    }
    writeFile(dir.file("in.fa"), fasta);
    // The same reads in three files, cut between records.
    const std::size_t third = fasta.find('>', fasta.size() / 3);
    const std::size_t twoThirds = fasta.find('>', 2 * fasta.size() / 3);
    writeFile(dir.file("part0.fa"), fasta.substr(0, third));
    tyko::test::writeGzip(dir.file("part1.fa.gz"), fasta.substr(third, twoThirds - third));
    writeFile(dir.file("part2.fa"), fasta.substr(twoThirds));

    for (const std::uint64_t minimumRun : {0, 31}) {
        // The oracle: every read inserted in order on this thread.
        const std::string expectedPath = dir.file("expected.bin");
        {
            LocalCounted<BankBinary> expected(new BankBinary(expectedPath, minimumRun));
            LocalCounted<IBank> input(new BankFasta(dir.file("in.fa")));
            LocalCounted<tyko::core::tools::dp::Iterator<tyko::core::bank::Sequence>> it(input->iterator());
            for (it->first(); !it->isDone(); it->next()) {
                expected->insert(it->item());
            }
            expected->flush();
        }
        const std::string expectedBytes = fileBytes(expectedPath);
        // FASTA files are cut into blocks, those of several banks in a
        // composite too (the reads in three files, one of them compressed);
        // other banks, a binary one here, are read through their iterator.
        const std::vector<std::string> inputs = {"one file", "a composite of one file", "three files",
                                                 "a binary bank"};
        for (const std::string& form : inputs) {
            for (const std::uint64_t cores : {1, 4, 15}) {
                const std::string out = dir.file("bank.bin");
                IBank* input = nullptr;
                if (form == "one file") {
                    input = new BankFasta(dir.file("in.fa"));
                } else if (form == "a composite of one file") {
                    input = new BankComposite({new BankFasta(dir.file("in.fa"))});
                } else if (form == "three files") {
                    input = new BankComposite({new BankFasta(dir.file("part0.fa")),
                                               new BankFasta(std::vector<std::string>{dir.file("part1.fa.gz")}),
                                               new BankFasta(dir.file("part2.fa"))});
                } else {
                    if (minimumRun != 0) {
                        continue;
                    }
                    input = new BankBinary(expectedPath);
                }
                LocalCounted<BankConverterAlgorithm> convert(new BankConverterAlgorithm(input, minimumRun, out, cores));
                convert->execute();
                const std::string label =
                    "minimum run " + std::to_string(minimumRun) + ", " + std::to_string(cores) + " cores, " + form;
                EXPECT_TRUE(fileBytes(out) == expectedBytes) << label;
                if (form == "a binary bank") {
                    continue;
                }
                EXPECT_EQ(convert->getInfo()->getStr("sequences_number"), "30000") << label;
                EXPECT_EQ(convert->getNbSequences(), 30000u) << label;
                EXPECT_EQ(convert->getInfo()->getStr("sequences_size"), std::to_string(nbLetters)) << label;
                EXPECT_EQ(convert->getInfo()->getStr("output_size"), std::to_string(expectedBytes.size())) << label;
            }
        }
    }
}

// Reads that fill many blocks, then malformed records: the conversion is
// refused with the message of the first, as reading the file would refuse it.
TEST(BankConverterAlgorithmTest, MalformedInputFailsWithTheFirstFault) {
    TempDir dir;
    std::uint64_t state = 5;
    std::string good;
    for (int i = 0; i < 40000; ++i) {
        const std::string letters = tyko::test::randomLetters(100, state);
        good += "@r" + std::to_string(i) + "\n" + letters + "\n+\n" + std::string(100, 'I') + "\n";
    }
    // The first has two qualities for four letters, the second a new header where the + line is
    // due, the third a byte 0xFF after the +. The last has no final newline, so the header @r0
    // that follows runs on into its quality line and makes it longer than the letters.
    const std::vector<std::string> faults = {
        "@bad\nACGT\n+\nII\n",
        "@bad\nACGT\n@next\nA\n+\nI\n",
        std::string("@bad\nAC\n+\xFF\nII\n"),
        "@bad\nACGT\n+\nIIII",
    };
    for (const std::string& fault : faults) {
        // A second fault after the first, in a later block.
        writeFile(dir.file("in.fq"), good + fault + good + "@late\nAC\n+\nI\n");
        // Direct reading stops at the first fault, and its message is the one the conversion must
        // repeat.
        std::string expected;
        try {
            BankFasta bank(dir.file("in.fq"));
            tyko::test::readAll(bank);
        } catch (const Exception& e) {
            expected = e.getMessage();
        }
        // Without this check, an input that direct reading accepts would leave no message to
        // compare with.
        ASSERT_NE(expected, "");
        for (const std::uint64_t cores : {1, 8}) {
            LocalCounted<BankConverterAlgorithm> convert(
                new BankConverterAlgorithm(new BankFasta(dir.file("in.fq")), 31, dir.file("bank.bin"), cores));
            // Stays in place when execute throws nothing, and then differs from the expected
            // message.
            std::string message = "no exception";
            try {
                convert->execute();
            } catch (const Exception& e) {
                message = e.getMessage();
            }
            EXPECT_EQ(message, expected) << cores << " cores";
        }
    }
}

// A bank whose files are cut to a record boundary once the estimate has read
// them, as a file truncated under a build can be.
class ShrinkingBank : public BankFasta {
public:
    ShrinkingBank(const std::string& path, std::uint64_t keep) : BankFasta(path), path_(path), keep_(keep) {}
    void estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) override {
        BankFasta::estimate(nbSequences, totalSize, maxSize);
        std::filesystem::resize_file(path_, keep_);
    }

private:
    std::string path_;
    std::uint64_t keep_;
};

// The files are read to the sizes they had when the conversion began: one
// that shrinks meanwhile, even to a record boundary, is refused and not read
// in part.
TEST(BankConverterAlgorithmTest, AFileThatShrinksDuringTheEstimateIsRefused) {
    TempDir dir;
    std::uint64_t state = 9;
    std::string half;
    for (int i = 0; i < 20000; ++i) {
        half += ">r" + std::to_string(i) + "\n" + tyko::test::randomLetters(100, state) + "\n";
    }
    // A plain file, and two gzip members cut after the first.
    const std::string first = tyko::test::gzipMember(half);
    const std::vector<std::pair<std::string, std::string>> files = {{dir.file("in.fa"), half + half},
                                                                    {dir.file("in.fa.gz"), first + first}};
    for (const auto& [path, content] : files) {
        const std::size_t keep = content.size() / 2;
        for (const std::uint64_t cores : {1, 4}) {
            writeFile(path, content);
            LocalCounted<BankConverterAlgorithm> convert(
                new BankConverterAlgorithm(new ShrinkingBank(path, keep), 31, dir.file("bank.bin"), cores));
            std::string message = "no exception";
            try {
                convert->execute();
            } catch (const Exception& e) {
                message = e.getMessage();
            }
            EXPECT_EQ(message, "error reading file: " + path + " (the file shrank while it was read)") << cores;
        }
    }
}

// The listener of a conversion, which records what it is told.
class RecordingListener : public tyko::core::tools::dp::IteratorListener {
public:
    void inc(std::uint64_t n) override { incs.push_back(n); }
    void finish() override { ++finishes; }
    std::vector<std::uint64_t> incs;
    int finishes = 0;
};

class ObservedConversion : public BankConverterAlgorithm {
public:
    ObservedConversion(IBank* input, const std::string& output, RecordingListener* listener)
        : BankConverterAlgorithm(input, 0, output, 4), listener_(listener) {}
    tyko::core::tools::dp::IteratorListener* createIteratorListener(std::uint64_t nbIterations,
                                                                    const char*) override {
        estimated = nbIterations;
        return listener_;
    }
    std::uint64_t estimated = 0;

private:
    RecordingListener* listener_;
};

// Progress moves by a hundredth of the estimated reads (at least one read),
// and never past the estimate, even when there are more reads than it says.
TEST(BankConverterAlgorithmTest, ProgressMovesByAHundredthOfTheEstimateUpToIt) {
    TempDir dir;
    std::uint64_t state = 4;
    struct Case {
        const char* name;
        int longReads;
        int shortReads;
        std::uint64_t period;
    };
    // The estimate is exact within its sample of 5001 reads; beyond it, the
    // sample's long reads make it count too few.
    for (const Case& c : {Case{"150 reads", 150, 0, 1}, Case{"5000 reads", 5000, 0, 50},
                          Case{"more reads than estimated", 6000, 30000, 0}}) {
        SCOPED_TRACE(c.name);
        std::string fasta;
        for (int i = 0; i < c.longReads + c.shortReads; ++i) {
            fasta += ">r\n" + tyko::test::randomLetters(i < c.longReads ? 200 : 20, state) + "\n";
        }
        writeFile(dir.file("in.fa"), fasta);
        LocalCounted<RecordingListener> listener(new RecordingListener);
        LocalCounted<ObservedConversion> convert(
            new ObservedConversion(new BankFasta(dir.file("in.fa")), dir.file("bank.bin"), listener.get()));
        convert->execute();
        const std::uint64_t reads = static_cast<std::uint64_t>(c.longReads + c.shortReads);
        ASSERT_EQ(convert->getNbSequences(), reads);
        const std::uint64_t period = std::max<std::uint64_t>(convert->estimated / 100, 1);
        if (c.period != 0) {
            EXPECT_EQ(convert->estimated, reads);
            EXPECT_EQ(period, c.period);
        } else {
            EXPECT_LT(convert->estimated, reads);
        }
        EXPECT_EQ(listener->incs, std::vector<std::uint64_t>(std::min(reads, convert->estimated) / period, period));
        EXPECT_EQ(listener->finishes, 1);
    }
}

TEST(BankConverterAlgorithmTest, InputWithoutReadsMakesNoFile) {
    TempDir dir;
    writeFile(dir.file("in.fa"), "");
    const std::string out = dir.file("bank.bin");
    LocalCounted<BankConverterAlgorithm> convert(new BankConverterAlgorithm(new BankFasta(dir.file("in.fa")), 3, out));
    convert->execute();
    // No record is stored, so no file appears, just as flushing an empty binary bank creates none.
    EXPECT_FALSE(tyko::test::fileExists(out));
    EXPECT_EQ(convert->getInfo()->getStr("sequences_number"), "0");
    EXPECT_EQ(convert->getNbSequences(), 0u);
    EXPECT_EQ(convert->getInfo()->getStr("output_size"), "0");
    // The ratio is 0 letters over 0 bytes. The text is searched for nan rather than compared, as a
    // sign may be printed before it.
    EXPECT_NE(convert->getInfo()->getStr("ratio").find("nan"), std::string::npos);
}

TEST(BankConverterAlgorithmTest, OutputIsRemovedEvenWhenTheConversionFails) {
    TempDir dir;
    const std::string out = dir.file("bank.bin");
    writeFile(out, "old");
    LocalCounted<BankConverterAlgorithm> convert(
        new BankConverterAlgorithm(new BankFasta(dir.file("missing.fa")), 0, out));
    EXPECT_THROW(convert->execute(), Exception);
    // The older file must not outlive a failed run, or it could be taken for the result of that
    // run.
    EXPECT_FALSE(tyko::test::fileExists(out));
}

}  // namespace
