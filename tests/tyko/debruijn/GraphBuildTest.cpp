#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GraphFixture.hpp"
#include "support/NaiveKmerCounter.hpp"
#include "tyko/bank/impl/BankRegistery.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/kmer/DebloomAlgorithm.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/misc/IHistogram.hpp"
#include "tyko/tools/misc/impl/OptionsParser.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::test {
namespace {

using core::bank::IBank;
using core::bank::impl::BankRegistery;
using core::kmer::impl::DebloomAlgorithm;
using core::kmer::impl::Kmer;
using core::system::Exception;
using core::system::LocalCounted;
using core::tools::math::NativeInt8;
using core::tools::misc::IProperties;
using core::tools::misc::impl::OptionFailure;
using core::tools::misc::impl::Properties;
using core::tools::storage::impl::STORAGE_HDF5;
using core::tools::storage::impl::Storage;
using core::tools::storage::impl::StorageFactory;

// Every item of a stored collection, in stored order.
template <typename T>
std::vector<T> itemsOf(Storage& storage, const std::string& group, const std::string& name) {
    auto& collection = storage.getGroup(group).template getCollection<T>(name);
    LocalCounted<core::tools::dp::Iterator<T>> it(collection.iterator());
    std::vector<T> items;
    for (it->first(); !it->isDone(); it->next()) {
        items.push_back(it->item());
    }
    return items;
}

// Reads of a genome with a repeat, one with an N, one shorter than k.
std::vector<std::string> exampleReads() {
    const std::string genome = randomSequence(2000, 31);
    std::vector<std::string> reads = sampleReads(genome + genome.substr(300, 400), 150, 60, 32);
    reads.push_back(genome.substr(0, 140) + "N" + genome.substr(1000, 140));
    reads.push_back("ACGTACGT");
    return reads;
}

class GraphBuildTest : public ::testing::Test {
protected:
    GraphBuildTest() { writeFasta(dir.file("reads.fa"), reads); }

    IBank* newBank(const std::string& uri) { return BankRegistery::singleton().getFactory()->createBank(uri); }

    // The whole file of a build from the reads, with further `options`,
    // against the brute-force writer's file of the same solid k-mers and the
    // naive counter's histogram.
    template <std::size_t span>
    void expectSameFileAsWriter(std::size_t k, const std::string& options = "") {
        using Count = typename Kmer<span>::Count;
        using Type = typename Kmer<span>::Type;
        const std::string built = dir.file("built" + std::to_string(k));
        const std::string reference = dir.file("reference" + std::to_string(k));
        {
            const Graph graph = Graph::create(newBank(dir.file("reads.fa")),
                                              "-kmer-size %zu -nks 1 -out %s -verbose 0 %s", k, built.c_str(),
                                              options.c_str());
            EXPECT_EQ(graph.getKmerSize(), k);
        }
        const auto solid = SolidSet<span>::fromSequences(k, reads, 1);
        writeGraphFile<span>(reference, solid);

        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> ours(factory.createStorage(built, false, false));
        LocalCounted<Storage> theirs(factory.createStorage(reference, false, false));

        auto solidOurs = itemsOf<Count>(*ours, "zev", "solid");
        std::sort(solidOurs.begin(), solidOurs.end());
        const std::string label = "k " + std::to_string(k) + " " + options;
        ASSERT_EQ(solidOurs.size(), solid.counts().size()) << label;
        for (std::size_t i = 0; i < solidOurs.size(); ++i) {
            ASSERT_TRUE(solidOurs[i].value == solid.counts()[i].value);
            ASSERT_EQ(solidOurs[i].abundance, solid.counts()[i].abundance);
        }

        const auto bloomOurs = itemsOf<NativeInt8>(*ours, "debloom", "bloom");
        const auto bloomTheirs = itemsOf<NativeInt8>(*theirs, "debloom", "bloom");
        EXPECT_TRUE(std::equal(bloomOurs.begin(), bloomOurs.end(), bloomTheirs.begin(), bloomTheirs.end(),
                               [](NativeInt8 a, NativeInt8 b) { return a.value == b.value; }))
            << label;

        // Each critical false positive is stored once, in no set order.
        auto cfpOurs = itemsOf<Type>(*ours, "debloom", "cfp");
        std::sort(cfpOurs.begin(), cfpOurs.end());
        EXPECT_TRUE(cfpOurs == itemsOf<Type>(*theirs, "debloom", "cfp")) << label;

        const auto branchingOurs = itemsOf<Count>(*ours, "graph", "branching");
        const auto branchingTheirs = itemsOf<Count>(*theirs, "graph", "branching");
        ASSERT_EQ(branchingOurs.size(), branchingTheirs.size());
        for (std::size_t i = 0; i < branchingOurs.size(); ++i) {
            EXPECT_TRUE(branchingOurs[i].value == branchingTheirs[i].value);
            EXPECT_EQ(branchingOurs[i].abundance, branchingTheirs[i].abundance);
        }

        std::vector<std::uint64_t> histogram;
        for (const auto& entry : itemsOf<core::tools::misc::IHistogram::Entry>(*ours, "zev", "histogram")) {
            histogram.push_back(entry.abundance);
        }
        EXPECT_EQ(histogram, NaiveKmerCounter(k, reads).histogram(10000)) << label;
        const auto metadata = itemsOf<NativeInt8>(*ours, "", "metadata");
        ASSERT_EQ(metadata.size(), 1u);
        EXPECT_EQ(metadata[0].value, k);

        // The statistics of the four steps, in the order they ran.
        auto& root = ours->getRoot().getCollection<NativeInt8>("metadata");
        const std::string xml = root.getProperty("properties");
        const std::size_t positions[] = {xml.find("<graph>"), xml.find("<bankconverter>"), xml.find("<zev>"),
                                         xml.find("<debloom>"), xml.find("<branching>")};
        for (std::size_t i = 0; i < 5; ++i) {
            ASSERT_NE(positions[i], std::string::npos) << xml;
            if (i > 0) {
                EXPECT_LT(positions[i - 1], positions[i]);
            }
        }
        EXPECT_NE(ours->getGroup("zev").getCollection<Count>("solid").getProperty("properties").find("<nb_passes>"),
                  std::string::npos);
        EXPECT_NE(ours->getGroup("debloom").getCollection<Type>("cfp").getProperty("properties").find(
                      "<critical_kmers_nb>"),
                  std::string::npos);
    }

    // Builds `sequences` with the budget `memory` and checks the stored
    // branching nodes and their count against the brute force. With
    // `slices`, the debloom must subtract in several slices, and with
    // `runs`, the branching nodes must take more than the budget's sort.
    template <std::size_t span>
    void expectBranchingAsBruteForce(std::size_t k, const std::vector<std::string>& sequences, std::uint64_t memory,
                                     bool slices, bool runs) {
        using Count = typename Kmer<span>::Count;
        const std::string label = "k " + std::to_string(k) + ", -max-memory " + std::to_string(memory);
        const std::string name = dir.file("large" + std::to_string(k) + "-" + std::to_string(memory));
        writeFasta(dir.file("large.fa"), sequences);
        Graph::create("-in %s -kmer-size %zu -nks 1 -out %s -verbose 0 -max-memory %llu", dir.file("large.fa").c_str(),
                      k, name.c_str(), static_cast<unsigned long long>(memory));
        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> storage(factory.createStorage(name, false, false));
        const auto solid = SolidSet<span>::fromSequences(k, sequences, 1);
        const auto expected = solid.branching();
        ASSERT_EQ(solid.counts().size() >= DebloomAlgorithm<span>::itemsPerSlice(memory), slices) << label;
        ASSERT_EQ(expected.size() * sizeof(Count) > (memory << 20), runs) << label;

        const auto stored = itemsOf<Count>(*storage, "graph", "branching");
        ASSERT_EQ(stored.size(), expected.size()) << label;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            ASSERT_TRUE(stored[i].value == expected[i].value) << label << ", record " << i;
            ASSERT_EQ(stored[i].abundance, expected[i].abundance) << label << ", record " << i;
        }
        const std::string xml = storage->getRoot().getCollection<NativeInt8>("metadata").getProperty("properties");
        EXPECT_NE(xml.find("<nb_branching>" + std::to_string(expected.size()) + "<"), std::string::npos) << label;
        // The loader's own check of every record agrees.
        EXPECT_NO_THROW(Graph{name}) << label;
    }

    // Runs a build that must fail with a message holding `expected`, and
    // checks that it left the directory and an earlier graph as they were.
    void expectRefused(const std::function<void()>& build, const std::string& expected) {
        writeGraphFile(dir.file("g"), 21, {"ACGTTGCATGCCGATAGGCTTAGCAACG"});
        const std::string before = readFile(dir.file("g.h5"));
        const std::vector<std::string> files = filesIn(dir.path());
        try {
            build();
            ADD_FAILURE() << "no failure, expected " << expected;
        } catch (const Exception& failure) {
            EXPECT_NE(std::string(failure.getMessageText()).find(expected), std::string::npos)
                << failure.getMessageText();
        }
        EXPECT_EQ(filesIn(dir.path()), files) << expected;
        EXPECT_TRUE(readFile(dir.file("g.h5")) == before) << expected;
    }

    PrecisionGuard precision;
    TempDir dir{TempDir::Cwd};
    const std::vector<std::string> reads = exampleReads();
};

TEST_F(GraphBuildTest, WholeFileEqualsTheBruteForceWriter) {
    expectSameFileAsWriter<32>(21);
    expectSameFileAsWriter<64>(33);
    expectSameFileAsWriter<128>(101);
}

TEST_F(GraphBuildTest, SameFileAtEveryCoreCount) {
    // One core, four cores over two passes (a disk budget of 1 MB), fifteen
    // cores: every count of units writes the same results, and the stored
    // partition count is the configured one, not one per unit.
    struct Row {
        const char* options;
        const char* plan;
    };
    for (const Row& row : {Row{"-nb-cores 1", "<nb_passes>1</nb_passes>"},
                           Row{"-nb-cores 4 -max-disk 1", "<nb_passes>2</nb_passes>"},
                           Row{"-nb-cores 15", "<nb_passes>1</nb_passes>"}}) {
        expectSameFileAsWriter<32>(21, row.options);
        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> built(factory.createStorage(dir.file("built21"), false, false));
        const std::string xml = built->getGroup("zev").getCollection<Kmer<32>::Count>("solid").getProperty("properties");
        EXPECT_NE(xml.find(row.plan), std::string::npos) << xml;
        EXPECT_NE(xml.find("<nb_partitions>4</nb_partitions>"), std::string::npos) << xml;
    }
}

TEST_F(GraphBuildTest, BuiltGraphAnswersAndReloads) {
    const Graph built = Graph::create("-in %s -kmer-size 25 -nks 2 -out %s -verbose 0", dir.file("reads.fa").c_str(),
                                      dir.file("g").c_str());
    const auto solid = SolidSet<32>::fromSequences(25, reads, 2);
    EXPECT_EQ(built.getNodes().size(), solid.counts().size());
    EXPECT_EQ(built.getBranchingNodes().size(), solid.branching().size());

    const Graph loaded(dir.file("g"));
    EXPECT_EQ(loaded.getKmerSize(), 25u);
    EXPECT_EQ(loaded.getNodes().size(), solid.counts().size());
    Graph::Iterator<Node> nodes = loaded.getNodes();
    for (nodes.first(); !nodes.isDone(); nodes.next()) {
        ASSERT_TRUE(built.contains(nodes.item()));
        ASSERT_EQ(built.isBranching(nodes.item()), loaded.isBranching(nodes.item()));
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"g.h5", "reads.fa"}));
}

TEST_F(GraphBuildTest, BranchingNodesEqualBruteForceOnEveryPath) {
    // A genome with repeats beside many short pieces, each of whose k-mers
    // is a dead end: more solid k-mers than a 1 MB table holds and more
    // branching nodes than 1 MB sorts.
    const std::string genome = randomSequence(30000, 51);
    std::vector<std::string> sequences =
        sampleReads(genome + genome.substr(7000, 900) + genome.substr(20000, 200), 150, 800, 52);
    for (unsigned i = 0; i < 40000; ++i) {
        sequences.push_back(randomSequence(22, 1000 + i));
    }
    // One table: the debloom gathers the branching nodes.
    expectBranchingAsBruteForce<32>(21, sequences, 1000, false, false);
    expectBranchingAsBruteForce<32>(21, sequences, 1, true, true);
    // One table of 1 MB, with no room beside it for the branching nodes:
    // the branching step finds them from the bytes.
    std::vector<std::string> oneTable(sequences.begin(), sequences.begin() + 20800);
    expectBranchingAsBruteForce<32>(21, oneTable, 1, false, false);
    // Several slices, the branching nodes sorted in memory; then even k,
    // with palindromes, in a wider span.
    sequences.resize(800);
    sequences.push_back(randomSequence(DebloomAlgorithm<32>::itemsPerSlice(1), 53));
    expectBranchingAsBruteForce<32>(21, sequences, 1, true, false);
    const std::string half = randomSequence(500, 54);
    sequences.push_back(half + reverseComplementText(half));
    expectBranchingAsBruteForce<64>(44, sequences, 1, true, false);
    expectBranchingAsBruteForce<64>(44, sequences, 1000, false, false);
    // A neighbour that is its own reverse complement (CGTA's successor ACGT).
    expectBranchingAsBruteForce<32>(4, {"CTACGT", "CTACGA"}, 1000, false, false);
}

TEST_F(GraphBuildTest, OptionTable) {
    LocalCounted<core::tools::misc::impl::OptionsParser> parser = Graph::getOptionsParser(true);
    IProperties* options = parser->parse("-in reads.fa");
    std::vector<std::string> keys;
    struct Collect : core::tools::misc::IPropertiesVisitor {
        std::vector<std::string>* out;
        void visitBegin() override {}
        void visitProperty(core::tools::misc::IProperty* p) override { out->push_back(p->key + "=" + p->value); }
        void visitEnd() override {}
    };
    LocalCounted<Collect> collect(new Collect());
    collect->out = &keys;
    options->accept(collect.get());
    EXPECT_EQ(keys, (std::vector<std::string>{"input=", "-in=reads.fa", "-kmer-size=31", "-nks=3", "-out-dir=.",
                                              "-verbose=1", "-max-memory=1000", "-max-disk=0", "-nb-cores=0"}));

    // "-in" is mandatory for the reads-file form only; the parser refuses
    // before any file is touched.
    EXPECT_THROW(Graph::create("-kmer-size 21"), OptionFailure);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"reads.fa"}));
    EXPECT_EQ(Graph::getOptionsParser(false)->lookForOption("-in"), nullptr);
}

TEST_F(GraphBuildTest, OutputNames) {
    std::filesystem::create_directory(dir.file("out"));
    writeFasta(dir.file("b.fa"), {reads[0], reads[1]});
    Graph::create("-in %s -nks 1 -out-dir %s -verbose 0", dir.file("reads.fa").c_str(), dir.file("out").c_str());
    EXPECT_TRUE(fileExists(dir.file("out/reads.h5")));
    // Two files as one bank: the base name of the joined id.
    Graph::create("-in reads.fa,b.fa -nks 1 -out-dir out -verbose 0");
    EXPECT_TRUE(fileExists(dir.file("out/reads.fa,b.h5")));
    // "-out" wins over "-out-dir".
    Graph::create("-in %s -nks 1 -out %s -out-dir out -verbose 0", dir.file("reads.fa").c_str(),
                  dir.file("named").c_str());
    EXPECT_TRUE(fileExists(dir.file("named.h5")));
    EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"reads.fa,b.h5", "reads.h5"}));
}

TEST_F(GraphBuildTest, NamesAreNeverSplitAgain) {
    // Parsed options hand a file name with a space and "-out" in it over
    // whole; the graph takes the reads' base name.
    writeFasta(dir.file("my reads -out x.fa"), reads);
    LocalCounted<Properties> options(new Properties());
    options->add(0, "-in", dir.file("my reads -out x.fa"));
    options->add(0, "-kmer-size", std::string("21"));
    options->add(0, "-nks", std::string("1"));
    options->add(0, "-out-dir", dir.path());
    options->add(0, "-verbose", std::string("0"));
    const Graph graph(*options);
    EXPECT_TRUE(fileExists(dir.file("my reads -out x.h5")));
    EXPECT_FALSE(fileExists(dir.file("x.h5")));
}

TEST_F(GraphBuildTest, BuildingAgainReplacesTheGraph) {
    Graph::create("-in %s -kmer-size 21 -nks 1 -out g -verbose 0", dir.file("reads.fa").c_str());
    writeFasta(dir.file("other.fa"), {"ACGTTGCATGCCGATAGGCTTAGCAACG"});
    Graph::create("-in %s -kmer-size 21 -nks 1 -out g -verbose 0", dir.file("other.fa").c_str());
    EXPECT_EQ(Graph(dir.file("g")).getNodes().size(), 8u);
}

TEST_F(GraphBuildTest, UnknownWordsAreWarnedOnStandardError) {
    testing::internal::CaptureStderr();
    Graph::create(newBank(dir.file("reads.fa")), "-kmer-size 21 -nks 1 -out g -verbose 0 -nkss 4");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("-nkss"), std::string::npos) << errors;
    EXPECT_TRUE(fileExists(dir.file("g.h5")));
}

TEST_F(GraphBuildTest, FailuresLeaveNoFileAndKeepAnEarlierGraph) {
    const std::string in = dir.file("reads.fa");
    struct Row {
        std::string options;
        std::string message;
    };
    const Row rows[] = {
        {"-kmer-size 0", "-kmer-size"},
        {"-kmer-size 128", "-kmer-size"},
        {"-kmer-size 2x", "-kmer-size"},
        {"-nks -1", "-nks"},
        {"-max-memory 5000000000", "-max-memory"},
        {"-max-memory 163841", "-max-memory"},
        {"-nb-cores many", "-nb-cores"},
        {"-nks 1000", "NO SOLID KMERS FOUND..."},
    };
    for (const Row& row : rows) {
        expectRefused([&] { Graph::create("-in %s -out g -verbose 0 %s", in.c_str(), row.options.c_str()); },
                      row.message);
    }
    // Reads that hold no k-mer at all: none (said so, with the file), headers
    // only, only N, all shorter than k.
    const std::vector<std::vector<std::string>> withoutKmers = {
        {}, {"", ""}, {std::string(60, 'N')}, {"ACGTACGTAC", "ACGTACGTACGTACGTACGT"}};
    for (std::size_t i = 0; i < withoutKmers.size(); ++i) {
        const std::string name = dir.file("nokmer" + std::to_string(i) + ".fa");
        writeFasta(name, withoutKmers[i]);
        expectRefused([&] { Graph::create("-in %s -kmer-size 21 -nks 1 -out g -verbose 0", name.c_str()); },
                      withoutKmers[i].empty() ? "no reads in " + name : std::string("NO SOLID KMERS FOUND..."));
    }
    // A missing output directory, a missing reads file.
    expectRefused([&] { Graph::create("-in %s -out nowhere/g -verbose 0", in.c_str()); }, "nowhere/g");
    expectRefused([&] { Graph::create("-in missing.fa -out g -verbose 0"); }, "missing.fa");
    // Options given directly without "-kmer-size" or "-verbose".
    LocalCounted<Properties> options(new Properties());
    options->add(0, "-in", in);
    options->add(0, "-out", std::string("g"));
    expectRefused([&] { Graph graph(*options); }, "Empty property '-kmer-size'");
    options->add(0, "-kmer-size", std::string("21"));
    expectRefused([&] { Graph graph(*options); }, "Empty property '-verbose'");
}

}  // namespace
}  // namespace tyko::test
