#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "GraphFixture.hpp"
#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::test {
namespace {

using core::kmer::impl::BloomSizing;
using core::system::Exception;
using core::system::LocalCounted;
using core::tools::math::NativeInt8;
using core::tools::storage::impl::STORAGE_HDF5;
using core::tools::storage::impl::Storage;
using core::tools::storage::impl::StorageFactory;

const std::vector<std::string> SEQUENCES = {"ACGTTGCATGCCGATAGGCTTAGCAACGTTAGCGATCGATGCTAGCTAGGATCC",
                                            "TTGCATGCCGATAGGCTAAGCAACGTTAGCGGGCATCGACTACGAT"};

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.getMessage();
    }
    return "(no exception)";
}

TEST_F(GraphTest, LoadsWhatTheWriterWrote) {
    const GraphFileSummary summary = writeGraphFile(dir.file("sample.k9"), 9, SEQUENCES);
    ASSERT_GT(summary.nbSolid, 0u);
    ASSERT_GT(summary.nbBranching, 0u);

    Graph graph(dir.file("sample.k9"));
    EXPECT_EQ(graph.getKmerSize(), 9u);
    EXPECT_EQ(graph.getName(), "sample");
    EXPECT_EQ(IntegerTemplate::getType(), 1);
    // The info starts with "graph" and then holds what "metadata" stored.
    ASSERT_NE(graph.getInfo().get("kmer_size"), nullptr);
    EXPECT_EQ(graph.getInfo().getStr("kmer_size"), "9");

    Graph::Iterator<Node> solid = graph.getNodes();
    EXPECT_EQ(solid.size(), summary.nbSolid);
    std::uint64_t n = 0;
    for (solid.first(); !solid.isDone(); solid.next()) {
        EXPECT_TRUE(graph.contains(solid.item()));
        ++n;
    }
    EXPECT_EQ(n, summary.nbSolid);
    EXPECT_EQ(graph.getBranchingNodes().size(), summary.nbBranching);
}

TEST_F(GraphTest, AGraphWithoutSolidKmersHasTheSmallestFilter) {
    // 1000 bits, in (1000 + 4096) / 8 + 1 bytes.
    const GraphFileSummary summary = writeGraphFile(dir.file("empty"), 21, {"ACGT"});
    EXPECT_EQ(summary.nbSolid, 0u);
    EXPECT_EQ(summary.bloomBytes, 638u);
    const Graph graph(dir.file("empty"));
    Graph::Iterator<Node> nodes = graph.getNodes();
    nodes.first();
    EXPECT_TRUE(nodes.isDone());
    EXPECT_EQ(nodes.size(), 0u);
    EXPECT_EQ(graph.outdegree(Node()), 0u);
}

TEST_F(GraphTest, ChoosesTheSpanFromK) {
    struct Case {
        std::size_t k;
        int precision;
    };
    for (const Case c : {Case{31, 1}, Case{32, 2}, Case{63, 2}, Case{64, 3}, Case{95, 3}, Case{96, 4}, Case{127, 4}}) {
        const std::string sequence(std::string(c.k, 'A') + "CGTACGGTCAGT" + std::string(c.k, 'C'));
        const Graph graph = load(c.k, {sequence}, "span" + std::to_string(c.k));
        EXPECT_EQ(IntegerTemplate::getType(), c.precision) << "k " << c.k;
        EXPECT_EQ(graph.getKmerSize(), c.k);
        // Nodes made now have the new width and are answered.
        Graph::Iterator<Node> nodes = graph.getNodes();
        nodes.first();
        ASSERT_FALSE(nodes.isDone());
        EXPECT_EQ(nodes.item().kmer.getWidth(), static_cast<std::size_t>(c.precision));
        EXPECT_TRUE(graph.contains(nodes.item()));
    }
}

TEST_F(GraphTest, OpensTheBareNameWhenThereIsNoH5File) {
    writeGraphFile(dir.file("reads.k9"), 9, SEQUENCES);
    std::filesystem::rename(dir.file("reads.k9.h5"), dir.file("reads.k9"));
    const Graph graph(dir.file("reads.k9"));
    EXPECT_EQ(graph.getKmerSize(), 9u);
    EXPECT_EQ(graph.getName(), "reads");
    // Loading writes nothing: no ".h5" file appears.
    EXPECT_FALSE(fileExists(dir.file("reads.k9.h5")));
}

TEST_F(GraphTest, CopiesShareTheStorageAndOutliveTheirSource) {
    auto source = std::make_unique<Graph>(load(9, SEQUENCES));
    Graph copy(*source);
    Graph assigned;
    assigned = *source;
    source.reset();

    for (const Graph* graph : {&copy, &assigned}) {
        EXPECT_EQ(graph->getKmerSize(), 9u);
        Graph::Iterator<BranchingNode> it = graph->getBranchingNodes();
        std::uint64_t n = 0;
        for (it.first(); !it.isDone(); it.next()) {
            ++n;
        }
        EXPECT_EQ(n, it.size());
        EXPECT_GT(n, 0u);
    }
    EXPECT_EQ(copy.getName(), "g");
    EXPECT_EQ(assigned.getName(), "");

    const Graph& self = assigned;  // through a reference: compilers flag a plain self-assignment
    assigned = self;
    EXPECT_EQ(assigned.getKmerSize(), 9u);
}

TEST_F(GraphTest, AssigningAWiderGraphReplacesTheRecord) {
    Graph graph;
    EXPECT_EQ(graph.getKmerSize(), 0u);
    const std::string sequence = "ACGTACGGTCAGTTTGACCAGTAGGATCGATCGGCTAGCATCGATCGATGCATGCAGTCGATCAGT";
    graph = load(40, {sequence});
    EXPECT_EQ(graph.getKmerSize(), 40u);
    Graph::Iterator<Node> nodes = graph.getNodes();
    nodes.first();
    ASSERT_FALSE(nodes.isDone());
    EXPECT_EQ(graph.toString(nodes.item()).size(), 40u);
    EXPECT_EQ(graph.getNodes(nodes.item(), DIRECTION_BOTH).size(), graph.degree(nodes.item(), DIRECTION_BOTH));
    EXPECT_GT(graph.degree(nodes.item(), DIRECTION_BOTH), 0u);
}

TEST_F(GraphTest, TheLastGraphClosesTheFile) {
    {
        const Graph graph = load(9, SEQUENCES);
        const Graph copy(graph);
    }
    // An HDF5 file still open in this process could not be created anew.
    EXPECT_NO_THROW(writeGraphFile(dir.file("g"), 11, SEQUENCES));
    EXPECT_EQ(Graph(dir.file("g")).getKmerSize(), 11u);
}

TEST_F(GraphTest, IteratorsKeepTheirCollectionsAlive) {
    Graph::Iterator<Node> it = load(9, SEQUENCES).getNodes();
    std::uint64_t n = 0;
    for (it.first(); !it.isDone(); it.next()) {
        ++n;
    }
    EXPECT_EQ(n, it.size());
    EXPECT_GT(n, 0u);
}

// Graph files that lack a part or carry inconsistent content, written
// through the storage directly.
class GraphRefusalTest : public GraphTest {
protected:
    struct Parts {
        bool solid = true, cfp = true, bloom = true, branching = true, metadata = true;
        std::vector<std::uint8_t> metadataBytes = {9};
        std::int64_t bloomBytesDelta = 0;
        std::size_t nbCfp = 0;
    };

    void write(const std::string& name, const Parts& parts) {
        using Count = core::kmer::impl::Kmer<32>::Count;
        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> storage(factory.createStorage(name, true, false));
        const std::vector<Count> solid = {Count(LargeInt<1>(5), 3), Count(LargeInt<1>(77), 2)};
        if (parts.solid) {
            storage->getGroup("zev").getCollection<Count>("solid").insert(solid.data(), solid.size());
        }
        if (parts.cfp) {
            std::vector<LargeInt<1>> values;
            for (std::size_t i = 0; i < parts.nbCfp; ++i) {
                values.push_back(LargeInt<1>(100 + i));
            }
            storage->getGroup("debloom").getCollection<LargeInt<1>>("cfp").insert(values.data(), values.size());
        }
        if (parts.bloom) {
            const BloomSizing sizing = BloomSizing::compute(9, 2);
            const std::vector<NativeInt8> bytes((sizing.size + 4096) / 8 + 1 + parts.bloomBytesDelta);
            storage->getGroup("debloom").getCollection<NativeInt8>("bloom").insert(bytes.data(), bytes.size());
        }
        if (parts.branching) {
            storage->getGroup("graph").getCollection<Count>("branching");
        }
        if (parts.metadata) {
            std::vector<NativeInt8> bytes(parts.metadataBytes.begin(), parts.metadataBytes.end());
            storage->getRoot().getCollection<NativeInt8>("metadata").insert(bytes.data(), bytes.size());
        }
    }
};

TEST_F(GraphRefusalTest, EveryFaultIsNamedAndNothingIsCreated) {
    struct Case {
        const char* label;
        std::function<void(Parts&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"no metadata", [](Parts& p) { p.metadata = false; }, "metadata"},
        {"empty metadata", [](Parts& p) { p.metadataBytes = {}; }, "\"metadata\" is empty"},
        {"k 0", [](Parts& p) { p.metadataBytes = {0}; }, "kmer size 0, outside 1..127"},
        {"k 128", [](Parts& p) { p.metadataBytes = {128}; }, "kmer size 128, outside 1..127"},
        {"k 200", [](Parts& p) { p.metadataBytes = {200}; }, "kmer size 200, outside 1..127"},
        {"no solid", [](Parts& p) { p.solid = false; }, "/zev/solid"},
        {"no cfp", [](Parts& p) { p.cfp = false; }, "/debloom/cfp"},
        {"no bloom", [](Parts& p) { p.bloom = false; }, "/debloom/bloom"},
        {"no branching", [](Parts& p) { p.branching = false; }, "/graph/branching"},
        {"bloom one byte short", [](Parts& p) { p.bloomBytesDelta = -1; }, "\"bloom\" holds 514 bytes where 2 solid kmers need 515"},
        {"bloom one byte long", [](Parts& p) { p.bloomBytesDelta = 1; }, "\"bloom\" holds 516 bytes"},
        {"cfp above 8 per solid kmer", [](Parts& p) { p.nbCfp = 17; },
         "\"cfp\" holds 17 values where 2 solid kmers give at most 16"},
    };
    for (const Case& c : cases) {
        Parts parts;
        c.damage(parts);
        const std::string name = dir.file("bad");
        write(name, parts);
        IntegerTemplate::getType() = 3;
        const std::string message = messageOf([&] { Graph graph(name); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
        EXPECT_NE(message.find(name), std::string::npos) << c.label << ": " << message;
        std::filesystem::remove(name + ".h5");
        EXPECT_TRUE(filesIn(dir.path()).empty()) << c.label;
    }
    // A refused kmer size is refused before the precision is set from it.
    write(dir.file("bad"), Parts{true, true, true, true, true, {200}, 0, 0});
    IntegerTemplate::getType() = 3;
    EXPECT_THROW(Graph(dir.file("bad")), Exception);
    EXPECT_EQ(IntegerTemplate::getType(), 3);

    // Eight per solid k-mer is what a build can write.
    Parts most;
    most.nbCfp = 16;
    write(dir.file("most"), most);
    EXPECT_NO_THROW(Graph(dir.file("most")));
}

// A damaged type description in the file: the count record's member
// "abundance" moved 1 MiB past the 16-byte record. Reading such a dataset
// through HDF5's type conversion overruns the read buffer, so a stored type
// other than the record's own is refused when the dataset is opened.
TEST_F(GraphRefusalTest, ADamagedRecordTypeIsRefused) {
    writeGraphFile(dir.file("g"), 21, SEQUENCES);
    std::string bytes = readFile(dir.file("g.h5"));
    // Compound members of the default file format: the name, NUL-padded to
    // 8 bytes, then the member's 32-bit little-endian byte offset.
    const std::string member("abundance\0", 10);
    std::size_t patched = 0;
    for (std::size_t at = bytes.find(member); at != std::string::npos; at = bytes.find(member, at + 1)) {
        ASSERT_EQ(bytes.substr(at + 16, 4), std::string("\x08\0\0\0", 4));
        bytes.replace(at + 16, 4, std::string("\0\0\x10\0", 4));
        ++patched;
    }
    ASSERT_EQ(patched, 2u) << "the members of \"solid\" and \"branching\"";
    writeFile(dir.file("g.h5"), bytes);

    const std::string message = messageOf([&] { Graph graph(dir.file("g")); });
    EXPECT_NE(message.find("/zev/solid does not hold items of the expected type"), std::string::npos) << message;
}

// Datasets damaged as an outside tool can damage them: a stored layout other
// than chunks of 4096 items, a filter, an extent no stored data backs. Each
// is refused before anything is sized or read from it, in one line.
TEST_F(GraphRefusalTest, ADamagedDatasetLayoutIsRefused) {
    // Rewrites the dataset with its items under another creation list.
    auto recreate = [](const std::string& file, const char* path, hsize_t chunk, bool contiguous,
                       H5Z_filter_t filter) {
        const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        const hid_t d = H5Dopen2(f, path, H5P_DEFAULT);
        const hid_t type = H5Dget_type(d);
        const hid_t space = H5Dget_space(d);
        const hsize_t n = static_cast<hsize_t>(H5Sget_simple_extent_npoints(space));
        std::vector<unsigned char> items(n * H5Tget_size(type) + 1);
        ASSERT_GE(H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, items.data()), 0);
        H5Dclose(d);
        H5Sclose(space);
        ASSERT_GE(H5Ldelete(f, path, H5P_DEFAULT), 0);
        const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
        const hsize_t maximum[1] = {contiguous ? n : H5S_UNLIMITED};
        if (!contiguous) {
            H5Pset_chunk(properties, 1, &chunk);
        }
        if (filter == H5Z_FILTER_DEFLATE) {
            H5Pset_deflate(properties, 6);
        } else if (filter == H5Z_FILTER_FLETCHER32) {
            H5Pset_fletcher32(properties);
        }
        const hsize_t dims[1] = {n};
        const hid_t newSpace = H5Screate_simple(1, dims, maximum);
        const hid_t created = H5Dcreate2(f, path, type, newSpace, H5P_DEFAULT, properties, H5P_DEFAULT);
        ASSERT_GE(created, 0) << path;
        ASSERT_GE(H5Dwrite(created, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, items.data()), 0);
        H5Dclose(created);
        H5Sclose(newSpace);
        H5Pclose(properties);
        H5Tclose(type);
        H5Fclose(f);
    };
    // Extends the dataset without storing anything.
    auto stretch = [](const std::string& file, const char* path) {
        const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        const hid_t d = H5Dopen2(f, path, H5P_DEFAULT);
        const hsize_t dims[1] = {hsize_t{1} << 31};
        ASSERT_GE(H5Dset_extent(d, dims), 0) << path;
        H5Dclose(d);
        H5Fclose(f);
    };
    struct Case {
        const char* label;
        std::function<void(const std::string&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"bloom chunked by 8192", [&](const std::string& f) { recreate(f, "/debloom/bloom", 8192, false, 0); },
         "/debloom/bloom is chunked by 8192 items, not 4096"},
        {"cfp chunked by 1", [&](const std::string& f) { recreate(f, "/debloom/cfp", 1, false, 0); },
         "/debloom/cfp is chunked by 1 items, not 4096"},
        {"bloom contiguous", [&](const std::string& f) { recreate(f, "/debloom/bloom", 0, true, 0); },
         "/debloom/bloom is not stored in chunks"},
        {"solid compressed",
         [&](const std::string& f) { recreate(f, "/zev/solid", 4096, false, H5Z_FILTER_DEFLATE); },
         "/zev/solid carries a filter"},
        {"branching checksummed",
         [&](const std::string& f) { recreate(f, "/graph/branching", 4096, false, H5Z_FILTER_FLETCHER32); },
         "/graph/branching carries a filter"},
        {"metadata sparse", [&](const std::string& f) { stretch(f, "/metadata"); },
         "metadata claims 2147483648 items but stores only"},
        {"solid sparse", [&](const std::string& f) { stretch(f, "/zev/solid"); },
         "/zev/solid claims 2147483648 items but stores only"},
        {"cfp sparse", [&](const std::string& f) { stretch(f, "/debloom/cfp"); },
         "/debloom/cfp claims 2147483648 items but stores only"},
        {"bloom sparse", [&](const std::string& f) { stretch(f, "/debloom/bloom"); },
         "/debloom/bloom claims 2147483648 items but stores only"},
        {"branching sparse", [&](const std::string& f) { stretch(f, "/graph/branching"); },
         "/graph/branching claims 2147483648 items but stores only"},
    };
    const std::string name = dir.file("bad");
    for (const Case& c : cases) {
        writeGraphFile(name, 21, SEQUENCES);
        c.damage(name + ".h5");
        testing::internal::CaptureStderr();
        const std::string message = messageOf([&] { Graph graph(name); });
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.rfind("cannot load graph " + name + ": ", 0), 0u) << c.label << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
        EXPECT_EQ(errors, "") << c.label;
    }
}

TEST_F(GraphRefusalTest, MissingAndForeignFilesCreateNothing) {
    const std::string missing = dir.file("nothing");
    EXPECT_NE(messageOf([&] { Graph graph(missing); }).find("nothing"), std::string::npos);
    EXPECT_TRUE(filesIn(dir.path()).empty());

    writeFile(dir.file("notes.txt"), "these are not the graphs you are looking for\n");
    const std::string foreign = messageOf([&] { Graph graph(dir.file("notes.txt")); });
    EXPECT_NE(foreign.find("notes.txt"), std::string::npos) << foreign;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST_F(GraphTest, AGraphFromAKmerSizeHasOnlyItsModel) {
    const Graph graph(31);
    EXPECT_EQ(IntegerTemplate::getType(), 1);
    const Node node(IntegerTemplate(LargeInt<1>(7)), STRAND_REV);
    EXPECT_EQ(graph.toString(node).size(), 31u);
    EXPECT_THROW(graph.getNodes(node, DIRECTION_OUT), Exception);
    EXPECT_THROW(graph.contains(node), Exception);
    EXPECT_THROW(graph.getNodes(), Exception);
    EXPECT_THROW(graph.getBranchingNodes(), Exception);

    EXPECT_THROW(Graph(0), Exception);
    // A precision above 4 is refused and left in place.
    const std::string message = messageOf([] { Graph graph(128); });
    EXPECT_EQ(message, "Graph failure because of unhandled kmer precision 5");
    EXPECT_EQ(IntegerTemplate::getType(), 5);
}

TEST_F(GraphTest, ADefaultGraphRefusesQueries) {
    IntegerTemplate::getType() = 1;
    const Graph graph;
    const Node node;
    EXPECT_THROW(graph.toString(node), Exception);
    EXPECT_THROW(graph.outdegree(node), Exception);
    EXPECT_THROW(graph.isBranching(node), Exception);
    EXPECT_THROW(graph.getNodes(), Exception);
    EXPECT_THROW(graph.getStorage(""), Exception);
    EXPECT_EQ(graph.getStorage(), nullptr);
}

TEST_F(GraphTest, NodesOfAnotherWidthAreRefused) {
    const Graph narrow = load(9, SEQUENCES);
    const Node node = narrow.getNodes(nodeOf("ACGTTGCAT"), DIRECTION_OUT)[0];
    IntegerTemplate::getType() = 2;
    const Node wide;
    EXPECT_THROW(narrow.getNodes(wide, DIRECTION_OUT), Exception);
    EXPECT_THROW(narrow.contains(wide), Exception);
    EXPECT_THROW(narrow.toString(wide), Exception);
    EXPECT_THROW(narrow.reverse(Edge()), Exception);
    EXPECT_NO_THROW(narrow.toString(node));
}

}  // namespace
}  // namespace tyko::test
