#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/NaiveKmerCounter.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/bank/impl/BankRegistery.hpp"
#include "tyko/kmer/RecordPieces.hpp"
#include "tyko/kmer/SortingCountAlgorithm.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/misc/IHistogram.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"
#include "tyko/tools/storage/impl/StorageFile.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"

namespace tyko::test {
namespace {

using core::bank::IBank;
using core::bank::Sequence;
using core::bank::impl::BankBinary;
using core::bank::impl::BankRegistery;
using core::kmer::impl::Kmer;
using core::kmer::impl::SortingCountAlgorithm;
using core::system::Exception;
using core::system::LocalCounted;
using core::tools::misc::IHistogram;
using core::tools::storage::impl::STORAGE_HDF5;
using core::tools::storage::impl::Storage;
using core::tools::storage::impl::StorageFactory;

// What one counting run left behind.
template <std::size_t span>
struct Counted {
    // count() sorts this, so that expectMatchesNaive() can compare it with the naive list index by
    // index.
    std::vector<typename Kmer<span>::Count> solid;  // sorted
    std::vector<std::uint64_t> histogram;           // entries 1..10000
    // Distinct k-mers before the nks filter, so it can exceed the size of solid: WeakPercentage
    // has 4 valid and 2 solid.
    std::uint64_t valid = 0;
    // Stays empty when the run reports no percentage.
    std::string weakPercent;
};

struct RunSettings {
    // Least abundance of a solid k-mer. At 1 each k-mer that occurs is solid; at 2 those seen once
    // drop out of solid but still count in valid and in the histogram.
    std::uint64_t nks = 1;
    // Selects one of the two counting variants, 0 or 1, which must give the same result.
    std::uint64_t partitionType = 0;
    std::uint64_t nbCores = 1;
    std::uint32_t passes = 0;  // 0: as configured
    // Used only when passes is not 0, because count() forces both numbers or neither.
    std::uint32_t partitions = 0;
    // In MB and for all cores together, not for each.
    std::uint32_t maxMemory = 64;
    // The reads in a binary bank (read by groups of records) rather than in
    // a FASTA file (read by sequence).
    bool binary = false;
};

class SortingCountTest : public ::testing::Test {
protected:
    // Carries one set of reads through the whole count. The failure of a run leaves here as an
    // exception, after the local holders have released the bank, the storage and the algorithm;
    // WorkerFailureStopsTheCountAndLeavesNoFile relies on that when it lists the directory.
    template <std::size_t span>
    Counted<span> count(std::size_t k, const std::vector<std::string>& reads, const RunSettings& settings) {
        // One reads file at a time, so the directory holds two files after a run.
        std::filesystem::remove(dir.file(settings.binary ? "reads.fa" : "reads.bin"));
        LocalCounted<IBank> bank;
        if (settings.binary) {
            // The typed pointer is kept for insert() and flush(), while bank holds the object
            // through its interface.
            auto* binary = new BankBinary(dir.file("reads.bin"));
            bank = binary;
            for (const std::string& read : reads) {
                binary->insert(Sequence(read));
            }
            // The records must be in the file before the count iterates over the bank.
            binary->flush();
        } else {
            writeFasta(dir.file("reads.fa"), reads);
            bank = BankRegistery::singleton().getFactory()->createBank(dir.file("reads.fa"));
        }
        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> storage(factory.createStorage(dir.file("count"), true, false));

        // Declared after bank and storage and therefore destroyed before them, as it works on
        // both.
        LocalCounted<SortingCountAlgorithm<span>> counting(new SortingCountAlgorithm<span>(
            *storage, bank.get(), k, settings.nks, settings.maxMemory, 0, settings.nbCores, settings.partitionType,
            "tmp.", "histogram", nullptr));
        // Without this call the algorithm chooses its own numbers of passes and partitions.
        if (settings.passes != 0) {
            counting->forcePlan(settings.passes, settings.partitions);
        }
        counting->execute();

        Counted<span> result;
        LocalCounted<core::tools::dp::Iterator<typename Kmer<span>::Count>> solid(counting->getSolidKmers()->iterator());
        for (solid->first(); !solid->isDone(); solid->next()) {
            result.solid.push_back(solid->item());
        }
        std::sort(result.solid.begin(), result.solid.end());
        // The histogram is read back from the storage, under the name given to the constructor
        // above, so the check covers what was saved.
        auto& histogram = storage->getGroup("zev").template getCollection<IHistogram::Entry>("histogram");
        LocalCounted<core::tools::dp::Iterator<IHistogram::Entry>> entries(histogram.iterator());
        for (entries->first(); !entries->isDone(); entries->next()) {
            // Indexes must run from 1 without a gap. The first entry is met with an empty vector
            // and must have index 1; from then on histogram[i] belongs to abundance i + 1, so
            // abundance 10000 is at histogram[9999].
            EXPECT_EQ(entries->item().index, result.histogram.size() + 1);
            result.histogram.push_back(entries->item().abundance);
        }
        result.valid = static_cast<std::uint64_t>(counting->getInfo()->getInt("kmers_nb_valid"));
        // The key is absent when there was no k-mer, so its presence is tested before its text is
        // read.
        if (counting->getInfo()->get("kmers_percent_weak") != nullptr) {
            result.weakPercent = counting->getInfo()->getStr("kmers_percent_weak");
        }
        return result;
    }

    // A failed ASSERT returns from this helper only, so the calling test goes on with its next
    // settings. The label is what tells the failing combination from the others.
    template <std::size_t span>
    void expectMatchesNaive(std::size_t k, const std::vector<std::string>& reads, const RunSettings& settings) {
        const Counted<span> counted = count<span>(k, reads, settings);
        const NaiveKmerCounter naive(k, reads);
        const auto expected = naive.template solid<span>(settings.nks);
        const std::string label = "span " + std::to_string(span) + " type " + std::to_string(settings.partitionType) +
                                  " cores " + std::to_string(settings.nbCores) + " passes " +
                                  std::to_string(settings.passes) + " partitions " +
                                  std::to_string(settings.partitions) + (settings.binary ? " binary" : " fasta");
        // Must stop here on a mismatch: the loop indexes both lists up to the expected size.
        ASSERT_EQ(counted.solid.size(), expected.size()) << label;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(counted.solid[i].value == expected[i].value) << label << " record " << i;
            ASSERT_EQ(counted.solid[i].abundance, expected[i].abundance) << label << " record " << i;
        }
        // Compared with all distinct k-mers, whatever nks is.
        EXPECT_EQ(counted.valid, naive.distinct()) << label;
        EXPECT_EQ(counted.histogram, naive.histogram(10000)) << label;
        // Every partition file is gone, and so is the private directory.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << label;
    }

    // Two sets of reads with the same k-mers count alike; some k-mers of
    // both are seen 3 times.
    template <std::size_t span>
    void expectSameCounts(std::size_t k, const std::vector<std::string>& reads,
                          const std::vector<std::string>& others, const RunSettings& settings,
                          const std::string& label) {
        const Counted<span> counted = count<span>(k, reads, settings);
        const Counted<span> expected = count<span>(k, others, settings);
        ASSERT_EQ(counted.solid.size(), expected.solid.size()) << label;
        for (std::size_t i = 0; i < expected.solid.size(); ++i) {
            ASSERT_TRUE(counted.solid[i].value == expected.solid[i].value) << label << " record " << i;
            ASSERT_EQ(counted.solid[i].abundance, expected.solid[i].abundance) << label << " record " << i;
        }
        EXPECT_EQ(counted.histogram, expected.histogram) << label;
        EXPECT_EQ(counted.valid, expected.valid) << label;
        EXPECT_GT(counted.histogram[2], 0u) << label;
    }

    // Also made the current directory, so files the count creates by a relative path land where
    // the leftover checks look.
    TempDir dir{TempDir::Cwd};
};

// Reads of a small genome with repeats, plus a read shorter than k and a
// duplicated read. (The bank is read as it is: cutting at N is the
// conversion's work.)
std::vector<std::string> smallReads() {
    // Bases 200 to 499 are appended once more, giving 1800 bases in which the 280 21-mers of that
    // stretch (300 - 21 + 1) have a second place.
    const std::string genome = randomSequence(1500, 7);
    std::vector<std::string> reads = sampleReads(genome + genome.substr(200, 300), 80, 120, 11);
    // Six bases give no 21-mer, but they do give two 5-mers in the test that uses k = 5.
    reads.push_back("ACGTAC");
    // push_back() accepts a reference into the vector itself, even if it has to reallocate.
    reads.push_back(reads.front());
    return reads;
}

// Covers 32 runs: two bank formats, two variants, one or four cores, and four plans. The plan {0,
// 0} is the algorithm's own, {1, 1} puts everything in one partition, and {3, 7} and {2, 40}
// spread the k-mers over several passes.
TEST_F(SortingCountTest, MatchesTheNaiveCounterAtEveryCut) {
    const std::vector<std::string> reads = smallReads();
    for (const bool binary : {false, true}) {
        for (const std::uint64_t type : {0, 1}) {
            for (const std::uint64_t cores : {1, 4}) {
                for (const auto& [passes, partitions] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {0, 0}, {1, 1}, {3, 7}, {2, 40}}) {
                    RunSettings settings;
                    // Makes the filter matter: k-mers seen once must be missing from solid yet
                    // present in the other figures.
                    settings.nks = 2;
                    settings.partitionType = type;
                    settings.nbCores = cores;
                    settings.passes = passes;
                    settings.partitions = partitions;
                    settings.binary = binary;
                    expectMatchesNaive<32>(21, reads, settings);
                }
            }
        }
    }
}

// k below the vector form's least (8) and at the largest of span 32, from a
// binary bank, whose reads of one-word k-mers take that form.
TEST_F(SortingCountTest, MatchesTheNaiveCounterOnPackedReadsAtEveryK) {
    const std::vector<std::string> reads = smallReads();
    for (const std::size_t k : {5, 8, 31}) {
        // nks keeps its default of 1 here, so each distinct k-mer has to come out as solid.
        RunSettings settings;
        settings.binary = true;
        settings.nbCores = 3;
        settings.passes = 3;
        settings.partitions = 4;
        expectMatchesNaive<32>(k, reads, settings);
    }
}

// At two bits per base, 33 bases take 66 bits and no longer fit one 64-bit word; 63 take 126 bits
// and 77 take 154. Values of several words thus pass through both variants and both bank formats.
TEST_F(SortingCountTest, MatchesTheNaiveCounterOnWideSpans) {
    const std::vector<std::string> reads = smallReads();
    for (const bool binary : {false, true}) {
        for (const std::uint64_t type : {0, 1}) {
            RunSettings settings;
            settings.partitionType = type;
            settings.nbCores = 3;
            settings.passes = 2;
            settings.partitions = 5;
            settings.binary = binary;
            expectMatchesNaive<64>(33, reads, settings);
            expectMatchesNaive<96>(63, reads, settings);
            expectMatchesNaive<128>(77, reads, settings);
        }
    }
}

// Reads around the edges of the counting's windows of k-mers, which the
// naive counter checks.
TEST_F(SortingCountTest, MatchesTheNaiveCounterOnReadsOfAboutAWindow) {
    constexpr std::size_t window = core::kmer::impl::FillPartitions<32>::WINDOW_KMERS;
    std::vector<std::string> reads;
    for (const std::size_t kmers : {window - 1, window, window + 1, 2 * window + 3}) {
        reads.push_back(randomSequence(kmers + 30, static_cast<unsigned>(kmers)));
    }
    reads.push_back(reads[1].substr(1000, 5000));
    for (const bool binary : {false, true}) {
        RunSettings settings;
        settings.binary = binary;
        settings.nbCores = 3;
        settings.passes = 2;
        settings.partitions = 3;
        expectMatchesNaive<32>(31, reads, settings);
    }
}

// A chromosome-long record, shared among the workers in pieces and read in
// windows, counts as the same sequence cut into short overlapping reads.
TEST_F(SortingCountTest, ALongRecordCountsAsItsOverlappingPieces) {
    // Repeats give abundances above 1; the length is no multiple of 4.
    const std::string unit = randomSequence(800000, 3);
    const std::string record = unit + unit.substr(0, 300001) + unit + randomSequence(500002, 4);
    ASSERT_GT(record.size(), 2 * core::kmer::impl::RecordPieces::PIECE_KMERS);
    for (const std::size_t k : {31, 63}) {
        std::vector<std::string> cut;
        for (std::size_t at = 0; at + k <= record.size(); at += 1000) {
            cut.push_back(record.substr(at, 1000 + k - 1));
        }
        for (const bool binary : {false, true}) {
            RunSettings settings;
            settings.binary = binary;
            settings.nbCores = 4;
            settings.maxMemory = 200;
            const std::string label = "k " + std::to_string(k) + (binary ? " binary" : " fasta");
            if (k == 31) {
                expectSameCounts<32>(k, {record}, cut, settings, label);
            } else {
                expectSameCounts<64>(k, {record}, cut, settings, label);
            }
        }
    }
}

TEST_F(SortingCountTest, AbundancesSaturateAt65535) {
    // AAAAA occurs 69996 times; both variants must keep it, at 65535.
    // In one partition, which 4 cores cut in four slices, three of which
    // hold no occurrence of it.
    const std::vector<std::string> reads = {std::string(70000, 'A'), "ACGTTGCA"};
    for (const std::uint64_t type : {0, 1}) {
        for (const std::uint64_t cores : {1, 4}) {
            RunSettings settings;
            settings.partitionType = type;
            settings.nbCores = cores;
            settings.passes = 1;
            settings.partitions = 1;
            settings.nks = 2;
            const Counted<32> counted = count<32>(5, reads, settings);
            // The second read gives four 5-mers, each seen once, so nks = 2 leaves AAAAA alone.
            ASSERT_EQ(counted.solid.size(), 1u) << "type " << type << " cores " << cores;
            EXPECT_EQ(counted.solid[0].abundance, 65535) << "type " << type << " cores " << cores;
            // The true abundance of 69996 is past the last entry, which therefore collects it.
            EXPECT_EQ(counted.histogram[9999], 1u);  // abundances of 10000 and more
            // AAAAA and the four k-mers of the short read.
            EXPECT_EQ(counted.valid, 5u);
        }
    }
}

TEST_F(SortingCountTest, EmptyPartitionsCountNothing) {
    // Two k-mers in 64 partitions: most partitions are empty, in both variants.
    for (const std::uint64_t type : {0, 1}) {
        // The read has 22 bases, hence two 21-mers, and at least 62 of the 64 partitions receive
        // nothing.
        RunSettings settings;
        settings.partitionType = type;
        settings.passes = 1;
        settings.partitions = 64;
        expectMatchesNaive<32>(21, {"ACGTTGCATGCCGATAGGCTTA"}, settings);
    }
}

TEST_F(SortingCountTest, ReadsShorterThanKGiveNoKmerAndNoPercentage) {
    // No valid k-mer means nothing to take a percentage of, but the histogram is still written
    // with all its entries.
    const Counted<32> counted = count<32>(21, {"ACGT", "ACGTACGTAC"}, RunSettings());
    EXPECT_TRUE(counted.solid.empty());
    EXPECT_EQ(counted.valid, 0u);
    EXPECT_EQ(counted.histogram.size(), 10000u);
    EXPECT_EQ(counted.weakPercent, "");
}

TEST_F(SortingCountTest, WeakPercentage) {
    // 4 distinct k-mers: the repeated read makes 2 of them solid.
    RunSettings settings;
    // ACGTT gives ACGT and CGTT, each seen twice; GGCAT gives GGCA and GCAT, each seen once. So (4
    // - 2) / 4 of the k-mers are weak, reported as text with one decimal.
    settings.nks = 2;
    const Counted<32> counted = count<32>(4, {"ACGTT", "ACGTT", "GGCAT"}, settings);
    EXPECT_EQ(counted.valid, 4u);
    EXPECT_EQ(counted.solid.size(), 2u);
    EXPECT_EQ(counted.weakPercent, "50.0");
}

TEST_F(SortingCountTest, MemoryBudgetIsSharedByTheUnits) {
    writeFasta(dir.file("reads.fa"), {"ACGTTGCATGCCGATAGGCTTA"});
    LocalCounted<IBank> bank(BankRegistery::singleton().getFactory()->createBank(dir.file("reads.fa")));
    StorageFactory factory(STORAGE_HDF5);
    LocalCounted<Storage> storage(factory.createStorage(dir.file("count"), true, false));
    struct Row {
        std::uint32_t budget;
        std::uint64_t cores;
        std::int64_t perUnit;
    };
    // A budget below 1 MB per unit gives 1 MB per unit; only a budget of 0
    // takes the default of 1000 MB per unit.
    for (const Row& row : {Row{1000, 8, 125}, Row{4, 8, 1}, Row{0, 8, 1000}}) {
        // Bank and storage serve all three rows and outlive each of these objects. 1000 MB over 8
        // cores gives 125 MB each, while 4 over 8 would round down to 0 and is raised to 1.
        SortingCountAlgorithm<32> counting(*storage, bank.get(), 21, 1, row.budget, 0, row.cores, 0, "tmp.",
                                           "histogram", nullptr);
        counting.execute();
        EXPECT_EQ(counting.getInfo()->getInt("max_memory"), row.perUnit);
        EXPECT_EQ(counting.getInfo()->getInt("nb_cores"), static_cast<std::int64_t>(row.cores));
    }
}

// The size, in values, is a quarter of the budget divided by workers, partitions and bytes per
// value, rounded down and kept between a smallest and a largest cache. For 100 MB, 8 workers and
// 18 partitions: 26214400 / 144 / 8 = 22755. The row with 0 partitions must give the smallest
// cache rather than divide by zero.
TEST(FillPartitionsTest, CachesOfAllWorkersFitAQuarterOfTheBudget) {
    using core::kmer::impl::FillPartitions;
    struct Row {
        std::uint64_t budgetMB, workers, partitions, expected;
    };
    const Row rows[] = {
        {1000, 8, 6, 32768},    // room to spare: the largest cache, 256 KB
        {100, 8, 18, 22755},    // 8 x 18 caches of 22755 values of 8 bytes: 25 MB
        {1000, 256, 130, 984},  // 256 x 130 caches of 984 values of 8 bytes: 250 MB
        {1, 256, 130, 64},      // never below the smallest cache
        {0, 1, 0, 64},
    };
    for (const Row& row : rows) {
        // The shift turns MB into bytes, the unit cacheSize() takes.
        EXPECT_EQ(FillPartitions<32>::cacheSize(row.budgetMB << 20, row.workers, row.partitions), row.expected)
            << row.budgetMB << " MB, " << row.workers << " workers, " << row.partitions << " partitions";
    }
    // Wider values, fewer of them.
    EXPECT_EQ(FillPartitions<128>::cacheSize(std::uint64_t{1000} << 20, 8, 6), 8192u);
    // A value of span 128 takes 32 bytes, so the 984 values above become 262144000 / 33280 / 32 =
    // 246.
    EXPECT_EQ(FillPartitions<128>::cacheSize(std::uint64_t{1000} << 20, 256, 130), 246u);
}

// A packed read is selected in place when the bytes after it may be read,
// else from a copy: both give the same partition files, for reads of every
// length around the vector form's eight-lane steps. Each read sits at the
// very end of a buffer of its own, so that a sanitized build sees a read
// past it taken in place.
TEST(FillPartitionsTest, ReadsTakenInPlaceOrCopiedFillTheSamePartitions) {
    using core::kmer::impl::FillPartitions;
    using core::tools::misc::Data;
    using Type = Kmer<32>::Type;
    const Kmer<32>::Model model(31, core::kmer::KMER_CANONICAL);
    LocalCounted<core::tools::dp::IteratorListener> silent(new core::tools::dp::IteratorListener());
    std::vector<std::vector<std::string>> files;
    for (const bool inPlace : {false, true}) {
        TempDir dir;
        LocalCounted<Storage> storage(StorageFactory(core::tools::storage::impl::STORAGE_FILE)
                                          .createStorage("partitions", false, false));
        storage->setDirectory(dir.path());
        auto& partition = storage->getRoot().getPartition<Type>("parts", 3);
        {
            FillPartitions<32> fill(model, 2, 1, partition, 64, silent.get());
            for (std::size_t size = 31; size <= 31 + 4 * 26; ++size) {
                const std::string letters = randomSequence(size, static_cast<unsigned>(size));
                const std::size_t bytes = (size + 3) / 4;
                const std::size_t readable = inPlace ? bytes + core::kmer::impl::PACKED_SELECTION_PADDING : bytes;
                std::vector<char> read(readable, 0);
                for (std::size_t i = 0; i < size; ++i) {
                    read[i / 4] = static_cast<char>(read[i / 4] | ((letters[i] >> 1) & 3) << (2 * (3 - i % 4)));
                }
                fill.fill(read.data(), Data::ENCODING_BINARY, size, readable);
            }
            fill.flush();
        }
        std::vector<std::string> contents;
        for (std::size_t p = 0; p < 3; ++p) {
            using core::tools::storage::impl::StorageFileFactory;
            contents.push_back(readFile(StorageFileFactory::filePath(*storage, std::to_string(p))));
        }
        files.push_back(contents);
    }
    EXPECT_EQ(files[0], files[1]);
    std::size_t bytes = 0;
    for (const std::string& content : files[0]) {
        bytes += content.size();
    }
    EXPECT_GT(bytes, 0u);
}

TEST_F(SortingCountTest, WorkerFailureStopsTheCountAndLeavesNoFile) {
    // 1 MB on one unit holds 65536 entries; one partition of ~80000 distinct
    // k-mers cannot fit.
    RunSettings settings;
    // The 80000 bases give 79980 k-mers. At 16 bytes an entry 1 MB holds 65536, so a single
    // partition overflows the table.
    settings.maxMemory = 1;
    settings.passes = 1;
    settings.partitions = 1;
    try {
        count<32>(21, {randomSequence(80000, 3)}, settings);
        FAIL() << "the table overflow was not reported";
    } catch (const Exception& failure) {
        // The text must reach the caller unchanged from the place where the table filled up.
        EXPECT_STREQ(failure.getMessageText(), "OAHash: max rehashes reached: 65536 (notify a developer)");
    }
    // Names are collected rather than counted, so a failure shows which file stayed behind. They
    // are sorted because directory iteration has no fixed order.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"count.h5", "reads.fa"}));
}

// Files of this process that were removed while still open, under `directory`.
std::vector<std::string> removedButOpen(const std::string& directory) {
    // Linux shows each open descriptor as a link in /proc/self/fd and adds " (deleted)" to the
    // target once the file is unlinked. The targets are absolute paths, so the directory must be
    // given as one too.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Links that could not be read are skipped.
        if (!error && target.rfind(directory, 0) == 0 && target.find(" (deleted)") != std::string::npos) {
            found.push_back(target);
        }
    }
    return found;
}

// The first-pass check sees the first pass's solid k-mers times the passes,
// what it throws stops the count, and once the count ends its partition
// files are closed, so their room is free for the steps after it.
TEST_F(SortingCountTest, FirstPassCheckAndPartitionsClosedAtTheEnd) {
    const std::vector<std::string> reads = smallReads();
    writeFasta(dir.file("reads.fa"), reads);
    for (const std::uint32_t passes : {1u, 3u}) {
        for (const bool refuse : {false, true}) {
            const std::string label = std::to_string(passes) + " passes" + (refuse ? ", refused" : "");
            LocalCounted<IBank> bank(BankRegistery::singleton().getFactory()->createBank(dir.file("reads.fa")));
            StorageFactory factory(STORAGE_HDF5);
            LocalCounted<Storage> storage(factory.createStorage(dir.file("count"), true, false));
            LocalCounted<SortingCountAlgorithm<32>> counting(new SortingCountAlgorithm<32>(
                *storage, bank.get(), 21, 1, 64, 0, 1, 0, "tmp.", "histogram", nullptr));
            counting->forcePlan(passes, 4);
            int calls = 0;
            std::uint64_t estimate = 0, written = 0;
            // Keeps its arguments in the locals above, for the checks after execute(). It must run
            // once whatever the number of passes, hence the call counter.
            counting->setFirstPassCheck([&](std::uint64_t nbSolid, std::uint64_t nbWritten, std::uint64_t bytes) {
                ++calls;
                estimate = nbSolid;
                written = nbWritten;
                EXPECT_GT(bytes, 0u) << label;
                if (refuse) {
                    throw Exception("refused");
                }
            });
            if (refuse) {
                EXPECT_THROW(counting->execute(), Exception) << label;
                // The refusal comes after the first pass was written, and no later pass may add to
                // it.
                EXPECT_EQ(counting->getSolidKmers()->getNbItems(), static_cast<std::int64_t>(written)) << label;
            } else {
                counting->execute();
                const auto total = static_cast<std::uint64_t>(counting->getSolidKmers()->getNbItems());
                // The estimate takes every pass to be as large as the first: with 3 passes it is
                // three times what was written.
                EXPECT_EQ(estimate, written * passes) << label;
                EXPECT_GT(written, 0u) << label;
                // With one pass the first is the whole count; with three, the later ones must have
                // added k-mers.
                EXPECT_EQ(passes == 1, written == total) << label;
                // The algorithm and the storage are still alive here, so it is execute() that must
                // have closed the files, not a destructor.
                EXPECT_EQ(removedButOpen(dir.path()), std::vector<std::string>()) << label;
            }
            EXPECT_EQ(calls, 1) << label;
        }
    }
}

// The bank is done once the last pass has read it: a bank removed then
// counts as one kept to the end. The partition files left to a removal in
// the background are gone, and closed, once it is waited for.
TEST_F(SortingCountTest, BankDoneAfterItsLastReadAndPartitionsRemovedInTheBackground) {
    const std::vector<std::string> reads = smallReads();
    const NaiveKmerCounter naive(21, reads);
    const auto expected = naive.solid<32>(1);
    for (const std::uint32_t passes : {1u, 3u}) {
        const std::string label = std::to_string(passes) + " passes";
        const std::string work = dir.file("work");
        std::filesystem::create_directory(work);
        LocalCounted<BankBinary> bank(new BankBinary(work + "/reads.bin"));
        for (const std::string& read : reads) {
            bank->insert(Sequence(read));
        }
        bank->flush();
        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> storage(factory.createStorage(dir.file("count"), true, false));
        LocalCounted<SortingCountAlgorithm<32>> counting(new SortingCountAlgorithm<32>(
            *storage, bank.get(), 21, 1, 64, 0, 2, 0, "tmp.", "histogram", nullptr, work));
        counting->forcePlan(passes, 4);
        int calls = 0;
        counting->setBankDone([&] {
            ++calls;
            std::filesystem::remove(work + "/reads.bin");
        });
        counting->removePartitionsInBackground();
        counting->execute();
        counting->waitPartitionRemoval();
        EXPECT_EQ(calls, 1) << label;
        EXPECT_EQ(filesIn(work), std::vector<std::string>()) << label;
        EXPECT_EQ(removedButOpen(work), std::vector<std::string>()) << label;
        std::vector<Kmer<32>::Count> solid;
        LocalCounted<core::tools::dp::Iterator<Kmer<32>::Count>> it(counting->getSolidKmers()->iterator());
        for (it->first(); !it->isDone(); it->next()) {
            solid.push_back(it->item());
        }
        std::sort(solid.begin(), solid.end());
        ASSERT_EQ(solid.size(), expected.size()) << label;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(solid[i].value == expected[i].value && solid[i].abundance == expected[i].abundance)
                << label << " record " << i;
        }
        counting = nullptr;
        storage = nullptr;
        std::filesystem::remove_all(work);
        std::filesystem::remove(dir.file("count.h5"));
    }
}

}  // namespace
}  // namespace tyko::test
