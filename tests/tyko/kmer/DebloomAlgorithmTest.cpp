#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/GraphFileWriter.hpp"
#include "support/NaiveKmerCounter.hpp"
#include "support/TempDir.hpp"
#include "tyko/debruijn/impl/BranchingRule.hpp"
#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/kmer/BloomBuilder.hpp"
#include "tyko/kmer/DebloomAlgorithm.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/BlockReader.hpp"
#include "tyko/tools/collections/impl/FlatSet.hpp"
#include "tyko/tools/collections/impl/Hash16.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::test {
namespace {

using core::debruijn::impl::hasBranchingDegrees;
using core::kmer::impl::BloomSizing;
using core::kmer::impl::BloomBuilder;
using core::kmer::impl::DebloomAlgorithm;
using core::kmer::impl::Kmer;
using core::system::LocalCounted;
using core::tools::collections::impl::Bloom;
using core::tools::collections::impl::BloomFactory;
using core::tools::collections::impl::BlockReader;
using core::tools::collections::impl::Hash16;
using core::tools::math::NativeInt8;
using core::tools::misc::impl::Properties;
using core::tools::storage::impl::STORAGE_HDF5;
using core::tools::storage::impl::Storage;
using core::tools::storage::impl::StorageFactory;

// The solid k-mers of 31 that the subtraction's table takes in a budget of 1 MB.
std::uint64_t sliceOf1MB() { return DebloomAlgorithm<32>::itemsPerSlice(1); }

std::size_t entriesIn(const std::string& directory) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory), {}));
}

template <std::size_t span>
class DebloomRun {
public:
    using Type = typename Kmer<span>::Type;
    using Count = typename Kmer<span>::Count;

    // What a run is asked for beside "bloom" and "cfp".
    enum Ask { NOTHING, NEIGHBORS, BRANCHING_RECORDS };

    // Stores the solid k-mers, runs the step with the budget (asked for the
    // bytes of neighbours too, and the branching records as well, as `ask`
    // says) and reads back what it wrote.
    DebloomRun(const TempDir& dir, const SolidSet<span>& solid, std::uint64_t maxMemory,
               std::uint64_t nbCores, Ask ask = NOTHING) {
        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> storage(factory.createStorage(dir.file("graph"), true, false));
        auto& solidCollection = storage->getGroup("zev").template getCollection<Count>("solid");
        solidCollection.insert(solid.counts().data(), solid.counts().size());

        DebloomAlgorithm<span> debloom(*storage, &solidCollection, solid.kmerSize(), maxMemory, nbCores,
                                       BloomFactory::BLOOM_CACHE_COHERENT, "debloom", nullptr);
        if (ask == NEIGHBORS) {
            debloom.keepNeighbors();
        } else if (ask == BRANCHING_RECORDS) {
            debloom.keepRecords(hasBranchingDegrees);
        }
        debloom.execute();
        if (const auto bytes = debloom.takeNeighbors()) {
            neighbors.emplace(bytes.get(), bytes.get() + solid.counts().size());
            EXPECT_FALSE(debloom.takeNeighbors()) << "handed over once";
        }
        if (const auto found = debloom.takeRecords(); found.items) {
            records.emplace(found.items.get(), found.items.get() + found.size);
            std::sort(records->begin(), records->end());
            EXPECT_FALSE(debloom.takeRecords().items) << "handed over once";
        }
        criticalNb = static_cast<std::uint64_t>(debloom.getInfo()->getInt("critical_kmers_nb"));
        filterSize = debloom.getInfo()->getStr("filter_size");
        bitsPerKmer = debloom.getInfo()->getStr("nbits_per_kmer");

        LocalCounted<core::tools::dp::Iterator<Type>> cfp(debloom.getCriticalKmers()->iterator());
        for (cfp->first(); !cfp->isDone(); cfp->next()) {
            critical.push_back(cfp->item());
        }
        std::sort(critical.begin(), critical.end());

        auto& bits = storage->getGroup("debloom").template getCollection<NativeInt8>("bloom");
        bloomProperties = bits.getProperty("properties");
        const BloomSizing sizing = BloomSizing::compute(solid.kmerSize(), static_cast<std::int64_t>(solid.counts().size()));
        bloom = BloomFactory::template createBloom<Type>(BloomFactory::BLOOM_CACHE_COHERENT, sizing.size, sizing.nbHash);
        EXPECT_EQ(static_cast<std::uint64_t>(bits.getNbItems()), bloom->getBitArraySize());
        bits.getItems(bloom->getBitArray(), bloom->getBitArraySize());
    }

    // Brute force on k-mer texts: each (solid k-mer, neighbour position)
    // whose neighbour the filter accepts and that is not solid.
    std::vector<Type> expectedWithRepeats(const SolidSet<span>& solid) {
        std::vector<Type> result;
        for (const Count& count : solid.counts()) {
            const std::string text = solid.decode(count.value);
            for (const std::string& strand : {text, reverseComplementText(text)}) {
                for (const char c : std::string("ACTG")) {
                    const std::string next = strand.substr(1) + c;
                    const Type value = std::min(solid.encode(next), solid.encode(reverseComplementText(next)));
                    if (bloom->contains(value) && !solid.contains(value)) {
                        result.push_back(value);
                    }
                }
            }
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    std::vector<Type> critical;  // sorted, repeats kept
    // By position in the solid k-mers.
    std::optional<std::vector<std::uint8_t>> neighbors;
    // Sorted; none when the step did not gather them.
    std::optional<std::vector<Count>> records;
    std::uint64_t criticalNb = 0;
    std::string filterSize;
    std::string bitsPerKmer;
    std::string bloomProperties;
    LocalCounted<Bloom<Type>> bloom;
};

// Runs the step on the solid k-mers for each (budget, cores) and checks
// every result against the brute force, computed once: the filter depends
// on the solid k-mers alone.
template <std::size_t span>
void expectCriticalFalsePositives(const TempDir& dir, const SolidSet<span>& solid,
                                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs) {
    std::vector<typename Kmer<span>::Type> expected;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [budget, cores] = runs[i];
        DebloomRun<span> run(dir, solid, budget, cores);
        if (i == 0) {
            expected = run.expectedWithRepeats(solid);
            // The brute-force writer's set (distinct values) is the same.
            auto distinct = expected;
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            EXPECT_TRUE(distinct == solid.criticalFalsePositives(*run.bloom));
        }
        const std::string label = "span " + std::to_string(span) + " budget " + std::to_string(budget) + " cores " +
                                  std::to_string(cores);
        EXPECT_TRUE(run.critical == expected) << label << ": " << run.critical.size() << " vs " << expected.size();
        EXPECT_EQ(run.criticalNb, expected.size()) << label;
        // Only the graph file is left: no "debloom", "debloom2" or directory.
        EXPECT_EQ(entriesIn(dir.path()), 1u) << label;
    }
}

TEST(DebloomAlgorithmTest, EqualsBruteForceInOneAndSeveralPasses) {
    TempDir dir(TempDir::Cwd);
    // More solid k-mers than a 1 MB table holds, so the budget of 1 MB
    // subtracts them in two slices; 64 MB in one.
    const auto solid = SolidSet<32>::fromSequences(21, {randomSequence(120000, 5)});
    ASSERT_GT(solid.counts().size(), sliceOf1MB());
    expectCriticalFalsePositives(dir, solid, {{1, 1}, {1, 4}, {64, 4}});
    // Four slices at 1 MB: the candidate file is rewritten between the two
    // temporary names.
    const auto more = SolidSet<32>::fromSequences(21, {randomSequence(300000, 6)});
    ASSERT_GT(more.counts().size(), 3 * sliceOf1MB());
    expectCriticalFalsePositives(dir, more, {{1, 3}});
}

// From a budget of 3 MB on, k-mers of k < 32 that the flat table
// of the budget cannot hold at once are subtracted in packed tables, which
// hold more: in one table past the flat table's slice, in several past the
// packed table's.
TEST(DebloomAlgorithmTest, PackedTablesEqualBruteForce) {
    using Flat = core::tools::collections::impl::FlatSet<Kmer<32>::Type>;
    TempDir dir(TempDir::Cwd);
    const std::uint64_t flatSlice = Flat::maxItemsIn(Flat::slotsIn(3) / 10 * 9);
    const auto one = SolidSet<32>::fromSequences(31, {randomSequence(300000, 7)});
    ASSERT_GT(one.counts().size(), flatSlice);
    ASSERT_LT(one.counts().size(), DebloomAlgorithm<32>::itemsPerSlice(3));
    expectCriticalFalsePositives(dir, one, {{3, 4}});
    const auto several = SolidSet<32>::fromSequences(31, {randomSequence(360000, 8)});
    ASSERT_GT(several.counts().size(), DebloomAlgorithm<32>::itemsPerSlice(3));
    expectCriticalFalsePositives(dir, several, {{3, 4}});
}

TEST(DebloomAlgorithmTest, EqualsBruteForceOnWideSpans) {
    TempDir dir(TempDir::Cwd);
    const std::vector<std::string> reads = {randomSequence(3000, 9), randomSequence(500, 10)};
    expectCriticalFalsePositives(dir, SolidSet<64>::fromSequences(45, reads), {{1, 3}});
    expectCriticalFalsePositives(dir, SolidSet<96>::fromSequences(70, reads), {{1, 3}});
    expectCriticalFalsePositives(dir, SolidSet<128>::fromSequences(127, reads), {{1, 3}});
}

TEST(DebloomAlgorithmTest, ExactMultipleOfTheTableAndZeroBudget) {
    TempDir dir(TempDir::Cwd);
    const std::uint64_t maximum = sliceOf1MB();
    const auto all = SolidSet<32>::fromSequences(21, {randomSequence(2 * maximum + 5000, 12)});
    // N equal to the table maximum, or twice it: the last slice fills the
    // table to its last value. One below it, the table holds every solid
    // k-mer beside the filter.
    for (const std::uint64_t n : {maximum, maximum - 1, 2 * maximum}) {
        std::vector<Kmer<32>::Count> counts(all.counts().begin(), all.counts().begin() + static_cast<long>(n));
        expectCriticalFalsePositives(dir, SolidSet<32>(21, counts), {{1, 2}});
    }
    // A budget of 0 is taken as 1000 MB, not as one pass per solid k-mer.
    expectCriticalFalsePositives(dir, SolidSet<32>::fromSequences(21, {randomSequence(2000, 13)}), {{0, 2}});
}

// The bytes of neighbours in the graph that the step gives, on 1 and 4
// units, against the solid neighbours found on k-mer texts: bit i set
// exactly when the i-th neighbour the model gives is solid, and the bytes'
// degree rule picks the brute force's branching k-mers. On 4 units the step
// is asked for the branching records too: it gathers exactly those that the
// bytes select when read again. With `severalSlices`, a random sequence of
// more solid k-mers than a table of 1 MB holds joins them, and the step runs
// with that budget: the bytes then come from the filter's answers and the
// critical false positives, and the records from their clearing.
template <std::size_t span>
void expectNeighbors(const TempDir& dir, std::size_t k, std::vector<std::string> sequences,
                     const std::string& label, bool severalSlices = false) {
    using Type = typename Kmer<span>::Type;
    const std::uint64_t perSlice = DebloomAlgorithm<span>::itemsPerSlice(1);
    if (severalSlices) {
        sequences.push_back(randomSequence(perSlice + perSlice / 4, 77));
    }
    const auto solid = SolidSet<span>::fromSequences(k, sequences);
    ASSERT_EQ(solid.counts().size() > perSlice, severalSlices) << label;
    const auto branching = solid.branching();
    ASSERT_FALSE(branching.empty()) << label;
    std::vector<std::uint8_t> expected;
    const typename Kmer<span>::Model model(k, core::kmer::KMER_CANONICAL);
    for (const auto& count : solid.counts()) {
        std::uint8_t byte = 0;
        int i = 0;
        model.iterateNeighbors(count.value, [&](const Type& neighbor) {
            byte |= static_cast<std::uint8_t>(solid.contains(neighbor) ? 1u << i : 0u);
            ++i;
        });
        expected.push_back(byte);
    }
    for (const std::uint64_t cores : {1, 4}) {
        DebloomRun<span> run(dir, solid, severalSlices ? 1 : 64, cores,
                             cores == 1 ? DebloomRun<span>::NEIGHBORS : DebloomRun<span>::BRANCHING_RECORDS);
        ASSERT_TRUE(run.neighbors) << label;
        ASSERT_TRUE(*run.neighbors == expected) << label << ", " << cores << " cores";
        // The records that reading the solid k-mers again with the bytes
        // finds, in the solid k-mers' (sorted) order.
        std::vector<typename Kmer<span>::Count> found;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (hasBranchingDegrees((*run.neighbors)[i])) {
                found.push_back(solid.counts()[i]);
            }
        }
        ASSERT_EQ(found.size(), branching.size()) << label;
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_TRUE(found[i].value == branching[i].value) << label << ", record " << i;
        }
        ASSERT_EQ(run.records.has_value(), cores != 1) << label;
        if (run.records) {
            ASSERT_EQ(run.records->size(), found.size()) << label;
            for (std::size_t i = 0; i < found.size(); ++i) {
                ASSERT_TRUE((*run.records)[i].value == found[i].value) << label << ", record " << i;
                ASSERT_EQ((*run.records)[i].abundance, found[i].abundance) << label << ", record " << i;
            }
        }
    }
}

TEST(DebloomAlgorithmTest, NeighborsFromTheLookUpsEqualBruteForce) {
    TempDir dir(TempDir::Cwd);
    // Repeats that branch, sampled reads for varied abundances.
    const std::string genome = randomSequence(6000, 41);
    const auto repetitive = sampleReads(
        genome + genome.substr(500, 700) + genome.substr(4000, 300) + genome.substr(520, 90), 150, 400, 42);
    // A tandem repeat, and a text followed by its reverse complement: with
    // an even k the k-mers at the junction are palindromes, with an odd k
    // their neighbours are their own reverse complements.
    const std::string half = randomSequence(300, 43);
    const std::vector<std::string> folded = {
        half + reverseComplementText(half),
        std::string(200, 'A') + "CACACACACACACACACACACACACACACACACACACACACACACACACACACACACA"};
    expectNeighbors<32>(dir, 21, repetitive, "k 21");
    expectNeighbors<32>(dir, 31, repetitive, "k 31");
    expectNeighbors<32>(dir, 20, folded, "k 20, palindromes");
    expectNeighbors<32>(dir, 21, folded, "k 21, folded");
    expectNeighbors<64>(dir, 63, repetitive, "k 63");
    expectNeighbors<64>(dir, 62, folded, "k 62, palindromes");
    expectNeighbors<96>(dir, 75, folded, "k 75, folded");
    expectNeighbors<128>(dir, 127, repetitive, "k 127");
}

TEST(DebloomAlgorithmTest, NeighborsOfSeveralSlicesEqualBruteForce) {
    TempDir dir(TempDir::Cwd);
    const std::string genome = randomSequence(4000, 51);
    const auto repetitive =
        sampleReads(genome + genome.substr(300, 600) + genome.substr(2500, 200), 150, 200, 52);
    const std::string half = randomSequence(300, 53);
    const std::vector<std::string> folded = {half + reverseComplementText(half),
                                             std::string(150, 'A') + "CACACACACACACACACACACACACACACACACACA"};
    expectNeighbors<32>(dir, 21, repetitive, "k 21, slices", true);
    expectNeighbors<32>(dir, 31, repetitive, "k 31, slices", true);
    expectNeighbors<32>(dir, 20, folded, "k 20, palindromes, slices", true);
    expectNeighbors<32>(dir, 31, folded, "k 31, folded, slices", true);
    expectNeighbors<64>(dir, 63, repetitive, "k 63, slices", true);
    expectNeighbors<64>(dir, 62, folded, "k 62, palindromes, slices", true);
    expectNeighbors<128>(dir, 127, folded, "k 127, folded, slices", true);
    // So many solid k-mers that the table beside the filter, which leaves it
    // its room in the budget, is made anew in the whole budget for the
    // further slices.
    expectNeighbors<32>(dir, 31, {genome, randomSequence(3 * DebloomAlgorithm<32>::itemsPerSlice(1), 54)},
                        "k 31, a table made anew", true);
}

// More branching records than the budget's room beside the bytes and the
// table (one slice), or beside the filter and the critical false positives
// (several slices): dead-end pieces, every k-mer of which branches. None are
// gathered, and the bytes are still whole.
TEST(DebloomAlgorithmTest, RecordsPastTheRoomAreNotGathered) {
    TempDir dir(TempDir::Cwd);
    for (const unsigned nbPieces : {30000u, 50000u}) {
        std::vector<std::string> pieces;
        for (unsigned i = 0; i < nbPieces; ++i) {
            pieces.push_back(randomSequence(22, 2000 + i));
        }
        const auto solid = SolidSet<32>::fromSequences(21, pieces);
        const bool severalSlices = nbPieces > 30000;
        ASSERT_EQ(solid.counts().size() > sliceOf1MB(), severalSlices) << nbPieces;
        ASSERT_GT(solid.branching().size() * sizeof(Kmer<32>::Count), std::uint64_t{1} << 17);
        DebloomRun<32> run(dir, solid, 1, 4, DebloomRun<32>::BRANCHING_RECORDS);
        EXPECT_FALSE(run.records) << nbPieces;
        ASSERT_TRUE(run.neighbors);
        std::size_t branching = 0;
        for (const std::uint8_t byte : *run.neighbors) {
            branching += hasBranchingDegrees(byte) ? 1 : 0;
        }
        EXPECT_EQ(branching, solid.branching().size()) << nbPieces;
    }
}

// Every build whose solid k-mers the chained table of the budget held at
// once is still subtracted in memory: the flat table takes at least as many
// in the same budget, at every span.
template <std::size_t span>
void expectSlicesAtLeastChained() {
    for (const std::uint64_t megabytes : {1, 2, 8, 30, 100, 1000, 4096, 20480}) {
        EXPECT_GE(DebloomAlgorithm<span>::itemsPerSlice(megabytes),
                  Hash16<typename Kmer<span>::Type>::sizing(megabytes).maxNbItems)
            << "span " << span << ", " << megabytes << " MB";
    }
}

TEST(DebloomAlgorithmTest, SlicesHoldAsManyAsTheChainedTable) {
    expectSlicesAtLeastChained<32>();
    expectSlicesAtLeastChained<64>();
    expectSlicesAtLeastChained<96>();
    expectSlicesAtLeastChained<128>();
}

TEST(DebloomAlgorithmTest, PropertiesOfTheFilter) {
    TempDir dir(TempDir::Cwd);
    DebloomRun<32> run(dir, SolidSet<32>::fromSequences(31, {"ACGTTGCATGCCGATAGGCTTAGCAACGTTAGCGATCGA"}), 100, 1);
    EXPECT_EQ(run.bitsPerKmer, "11.392477");
    EXPECT_EQ(run.filterSize, std::to_string(static_cast<std::uint64_t>(9 * 11.392477f)));
    EXPECT_NE(run.bloomProperties.find("<filter_size>"), std::string::npos);
    EXPECT_LT(run.bloomProperties.find("<filter_size>"), run.bloomProperties.find("<nb_hash_fct>"));
    EXPECT_LT(run.bloomProperties.find("<nb_hash_fct>"), run.bloomProperties.find("<nbits_per_kmer>"));
}

TEST(DebloomAlgorithmTest, NoSolidKmers) {
    TempDir dir(TempDir::Cwd);
    DebloomRun<32> run(dir, SolidSet<32>(21, {}), 100, 2);
    EXPECT_TRUE(run.critical.empty());
    EXPECT_EQ(run.criticalNb, 0u);
    EXPECT_EQ(run.filterSize, "1000");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    // Not asked for, no bytes.
    EXPECT_FALSE(run.neighbors);
}

// A new iterable over the counts, through a record file.
template <typename T>
core::tools::collections::Iterable<T>* iterableOver(const std::string& name, const std::vector<T>& items) {
    {
        core::tools::collections::impl::BagFile<T> bag(name);
        bag.insert(items.data(), items.size());
        bag.flush();
    }
    return new core::tools::collections::impl::IterableFile<T>(name, 1000);
}

TEST(BloomBuilderTest, InsertsEveryValueOnAllUnits) {
    using Count = Kmer<32>::Count;
    using Type = Kmer<32>::Type;
    TempDir dir;
    std::vector<Count> counts;
    for (std::uint64_t i = 0; i < 5000; ++i) {
        counts.emplace_back(Type(i * 2654435761u), 1);
    }
    LocalCounted<Properties> properties(new Properties());
    const BloomBuilder<32> builder(60000, 7, 4, BloomFactory::BLOOM_CACHE_COHERENT);
    LocalCounted<core::tools::collections::Iterable<Count>> all(iterableOver(dir.file("all"), counts));
    BlockReader<Count> reader(*all);
    LocalCounted<Bloom<Type>> bloom(builder.build(reader, properties.get()));
    for (const Count& count : counts) {
        ASSERT_TRUE(bloom->contains(count.value));
    }
    EXPECT_EQ(properties->getStr("filter_size"), "60000");
    EXPECT_EQ(properties->getStr("nb_hash_fct"), "7");

    // No items: no bit set, and the properties are still recorded; none
    // without a properties object.
    LocalCounted<Properties> none(new Properties());
    LocalCounted<core::tools::collections::Iterable<Count>> nothing(iterableOver(dir.file("none"), std::vector<Count>()));
    BlockReader<Count> emptyReader(*nothing);
    LocalCounted<Bloom<Type>> empty(builder.build(emptyReader, none.get()));
    const auto* bits = empty->getBitArray();
    EXPECT_TRUE(std::all_of(bits, bits + empty->getBitArraySize(), [](NativeInt8 b) { return b.value == 0; }));
    EXPECT_EQ(none->getStr("nb_hash_fct"), "7");
    BlockReader<Count> again(*all);
    LocalCounted<Bloom<Type>> unrecorded(builder.build(again, nullptr));
    EXPECT_TRUE(unrecorded->contains(counts[0].value));

    // From an iterator of the counts, the same bits and properties; from an
    // empty one, none.
    auto sameBits = [](Bloom<Type>& a, Bloom<Type>& b) {
        return a.getBitArraySize() == b.getBitArraySize() &&
               std::equal(a.getBitArray(), a.getBitArray() + a.getBitArraySize(), b.getBitArray(),
                          [](NativeInt8 x, NativeInt8 y) { return x.value == y.value; });
    };
    LocalCounted<Properties> iterated(new Properties());
    LocalCounted<Bloom<Type>> fromIterator(builder.build(all->iterator(), iterated.get()));
    EXPECT_TRUE(sameBits(*fromIterator, *bloom));
    EXPECT_EQ(iterated->getStr("filter_size"), "60000");
    EXPECT_EQ(iterated->getStr("nb_hash_fct"), "7");
    LocalCounted<Bloom<Type>> fromNothing(builder.build(nothing->iterator(), nullptr));
    EXPECT_TRUE(sameBits(*fromNothing, *empty));
}

}  // namespace
}  // namespace tyko::test
