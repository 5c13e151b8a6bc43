/*
 * Checks that a graph file written from known sequences loads with the right content, and that a
 * missing, foreign or inconsistent file is refused with a message naming the fault. A typical test
 * writes a file into the fixture's private directory, loads it as a Graph and compares the result
 * with the writer's summary. The refusal tests alter the file first, through the storage, the HDF5
 * API or its raw bytes, and then look for a fragment of the exception text. The integer precision
 * is global state that a load sets and new nodes take their width from, so its value when a node
 * is made matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>

#include "GraphFixture.hpp"
#include "tyko/debruijn/impl/GraphData.hpp"
#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/collections/impl/Bloom.hpp"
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

// The two share a stretch of 17 bases and one of 13, with a single differing base (T or A) between
// them, so small k-mers are common to both and the graph forks there. At k 21 no window is shared:
// 54 - 20 = 34 k-mers and 46 - 20 = 26 give the 60 solid k-mers that several expected messages
// quote.
const std::vector<std::string> SEQUENCES = {"ACGTTGCATGCCGATAGGCTTAGCAACGTTAGCGATCGATGCTAGCTAGGATCC",
                                            "TTGCATGCCGATAGGCTAAGCAACGTTAGCGGGCATCGACTACGAT"};

// Catches core::system::Exception alone; an exception of another type passes through and fails the
// test. The text for a normal return lets a caller search for a fragment and print something
// readable when nothing was refused.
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
    // Both counts must be above zero, or the comparisons below would hold for a graph that loaded
    // as empty.
    ASSERT_GT(summary.nbSolid, 0u);
    ASSERT_GT(summary.nbBranching, 0u);

    Graph graph(dir.file("sample.k9"));
    EXPECT_EQ(graph.getKmerSize(), 9u);
    // The name stops before the ".k9" suffix.
    EXPECT_EQ(graph.getName(), "sample");
    EXPECT_EQ(IntegerTemplate::getType(), 1);
    // The info starts with "graph" and then holds what "metadata" stored.
    ASSERT_NE(graph.getInfo().get("kmer_size"), nullptr);
    EXPECT_EQ(graph.getInfo().getStr("kmer_size"), "9");

    Graph::Iterator<Node> solid = graph.getNodes();
    // The announced size and the number of nodes walked are checked apart, because the size can be
    // right while the iteration stops early.
    EXPECT_EQ(solid.size(), summary.nbSolid);
    std::uint64_t n = 0;
    for (solid.first(); !solid.isDone(); solid.next()) {
        EXPECT_TRUE(graph.contains(solid.item()));
        ++n;
    }
    EXPECT_EQ(n, summary.nbSolid);
    EXPECT_EQ(graph.getBranchingNodes().size(), summary.nbBranching);
}

TEST_F(GraphTest, ABuiltFilterIsTakenOnlyWhenItIsTheStoredOne) {
    using Data = core::debruijn::impl::GraphData<32>;
    using core::tools::collections::impl::BloomFactory;
    // The summary's solid count is what sizes the filters below, so the file and the filters must
    // come from the same sequences and k.
    const GraphFileSummary summary = writeGraphFile(dir.file("g"), 9, SEQUENCES);
    StorageFactory factory(STORAGE_HDF5);
    LocalCounted<Storage> storage(factory.createStorage(dir.file("g"), false, false));
    auto& stored = storage->getGroup("debloom").getCollection<NativeInt8>("bloom");
    // A filter sized for `nbSolid` k-mers, with the stored bytes when it has
    // their number.
    auto filterFor = [&](std::uint64_t nbSolid) {
        // Sizing depends on k and the solid count alone, so the same count as the file's gives a
        // filter of the stored length.
        const BloomSizing sizing = BloomSizing::compute(9, static_cast<std::int64_t>(nbSolid));
        LocalCounted<Data::Bloom> filter(BloomFactory::createBloom<Data::Type>(BloomFactory::BLOOM_CACHE_COHERENT,
                                                                               sizing.size, sizing.nbHash));
        // The copy needs equal lengths. For the filter sized tenfold the lengths differ, so it
        // keeps its own bits, and the refusal expected for it is about the size.
        if (filter->getBitArraySize() == static_cast<std::uint64_t>(stored.getNbItems())) {
            stored.getItems(filter->getBitArray(), filter->getBitArraySize());
        }
        return filter;
    };

    LocalCounted<Data::Bloom> same = filterFor(summary.nbSolid);
    IntegerTemplate::getType() = 1;  // the nodes' precision, restored by the fixture
    Data data;
    data.configure(9, storage.get(), nullptr, same.get());
    // The pointer itself is compared: the record takes over the filter it was handed and does not
    // fill one of its own.
    EXPECT_EQ(data.bloom, same.get());
    LocalCounted<core::tools::dp::ISmartIterator<Node>> nodes(data.newSolidIterator());
    for (nodes->first(); !nodes->isDone(); nodes->next()) {
        EXPECT_TRUE(data.contains(nodes->item()));
    }

    LocalCounted<Data::Bloom> changed = filterFor(summary.nbSolid);
    // One flipped bit is the smallest difference there is. Byte 100 exists whatever the solid
    // count, since the 4096 extra bits alone take 512 bytes.
    changed->getBitArray()[100].value ^= 1;
    EXPECT_NE(messageOf([&] { Data().configure(9, storage.get(), nullptr, changed.get()); })
                  .find("differs at byte 100 from the filter built"),
              std::string::npos);
    // Ten times the k-mers ask for a longer bit array, so this filter must be refused by its
    // length, before a comparison of bytes could make sense.
    LocalCounted<Data::Bloom> larger = filterFor(10 * summary.nbSolid);
    EXPECT_NE(messageOf([&] { Data().configure(9, storage.get(), nullptr, larger.get()); })
                  .find("\"bloom\" holds " + std::to_string(stored.getNbItems()) + " bytes where the filter built has " +
                        std::to_string(larger->getBitArraySize())),
              std::string::npos);
}

TEST_F(GraphTest, AGraphWithoutSolidKmersHasTheSmallestFilter) {
    // 1000 bits, in (1000 + 4096) / 8 + 1 bytes.
    const GraphFileSummary summary = writeGraphFile(dir.file("empty"), 21, {"ACGT"});
    // The one sequence has 4 bases, too few for a single 21-mer, so the file is complete but has
    // no solid k-mer.
    EXPECT_EQ(summary.nbSolid, 0u);
    EXPECT_EQ(summary.bloomBytes, 638u);
    const Graph graph(dir.file("empty"));
    Graph::Iterator<Node> nodes = graph.getNodes();
    nodes.first();
    // On an empty collection first() must already leave the iterator done, as a loop would
    // otherwise read an item that does not exist.
    EXPECT_TRUE(nodes.isDone());
    EXPECT_EQ(nodes.size(), 0u);
    EXPECT_EQ(graph.outdegree(Node()), 0u);
}

TEST_F(GraphTest, ChoosesTheSpanFromK) {
    struct Case {
        std::size_t k;
        int precision;
    };
    // The pairs sit on both sides of each step of k / 32 + 1: 31 gives 0 + 1 = 1, 32 gives 1 + 1 =
    // 2, and 127 gives 3 + 1 = 4, the widest that loads.
    for (const Case c : {Case{31, 1}, Case{32, 2}, Case{63, 2}, Case{64, 3}, Case{95, 3}, Case{96, 4}, Case{127, 4}}) {
        // The length follows k so that there are k-mers at each size: 2k + 12 bases hold k + 13
        // windows, for k 31 that is 74 bases and 44 windows.
        const std::string sequence(std::string(c.k, 'A') + "CGTACGGTCAGT" + std::string(c.k, 'C'));
        const Graph graph = load(c.k, {sequence}, "span" + std::to_string(c.k));
        EXPECT_EQ(IntegerTemplate::getType(), c.precision) << "k " << c.k;
        EXPECT_EQ(graph.getKmerSize(), c.k);
        // Nodes made now have the new width and are answered.
        Graph::Iterator<Node> nodes = graph.getNodes();
        nodes.first();
        ASSERT_FALSE(nodes.isDone());
        // The width of a node is counted in the same unit as the precision, so a node built before
        // the load had set the precision would show here.
        EXPECT_EQ(nodes.item().kmer.getWidth(), static_cast<std::size_t>(c.precision));
        EXPECT_TRUE(graph.contains(nodes.item()));
    }
}

TEST_F(GraphTest, OpensTheBareNameWhenThereIsNoH5File) {
    writeGraphFile(dir.file("reads.k9"), 9, SEQUENCES);
    // The writer adds ".h5" to the name it is given. Renaming leaves just the bare name, which the
    // load has to fall back to.
    std::filesystem::rename(dir.file("reads.k9.h5"), dir.file("reads.k9"));
    const Graph graph(dir.file("reads.k9"));
    EXPECT_EQ(graph.getKmerSize(), 9u);
    EXPECT_EQ(graph.getName(), "reads");
    // Loading writes nothing: no ".h5" file appears.
    EXPECT_FALSE(fileExists(dir.file("reads.k9.h5")));
}

TEST_F(GraphTest, CopiesShareTheStorageAndOutliveTheirSource) {
    // Held by pointer so that the source can be destroyed in the middle of the test, before the
    // copies are queried.
    auto source = std::make_unique<Graph>(load(9, SEQUENCES));
    Graph copy(*source);
    Graph assigned;
    assigned = *source;
    source.reset();

    // One graph was made by the copy constructor and the other by assignment over a default graph;
    // both must keep the storage open by themselves.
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
    // "g" is the fixture's default file name, carried along by the copy constructor.
    EXPECT_EQ(copy.getName(), "g");
    EXPECT_EQ(assigned.getName(), "");

    const Graph& self = assigned;  // through a reference: compilers flag a plain self-assignment
    assigned = self;
    // Self-assignment must not release the record before taking it again, which would leave a
    // graph without its k.
    EXPECT_EQ(assigned.getKmerSize(), 9u);
}

TEST_F(GraphTest, AssigningAWiderGraphReplacesTheRecord) {
    Graph graph;
    EXPECT_EQ(graph.getKmerSize(), 0u);
    const std::string sequence = "ACGTACGGTCAGTTTGACCAGTAGGATCGATCGGCTAGCATCGATCGATGCATGCAGTCGATCAGT";
    // k 40 needs precision 2 (40 / 32 + 1), so the target goes from no k-mer size at all to a
    // two-word record in one assignment.
    graph = load(40, {sequence});
    EXPECT_EQ(graph.getKmerSize(), 40u);
    Graph::Iterator<Node> nodes = graph.getNodes();
    nodes.first();
    ASSERT_FALSE(nodes.isDone());
    EXPECT_EQ(graph.toString(nodes.item()).size(), 40u);
    // The neighbours are listed by one call and counted by another, and the two must agree. The
    // check below rules out that they agree on zero.
    EXPECT_EQ(graph.getNodes(nodes.item(), DIRECTION_BOTH).size(), graph.degree(nodes.item(), DIRECTION_BOTH));
    EXPECT_GT(graph.degree(nodes.item(), DIRECTION_BOTH), 0u);
}

TEST_F(GraphTest, TheLastGraphClosesTheFile) {
    {
        // Two graphs share the storage here, and the block ends both. Closing must wait for the
        // second one and must then really happen.
        const Graph graph = load(9, SEQUENCES);
        const Graph copy(graph);
    }
    // An HDF5 file still open in this process could not be created anew.
    EXPECT_NO_THROW(writeGraphFile(dir.file("g"), 11, SEQUENCES));
    // The new k proves that the file was written again and that no content of the first load is
    // still in use.
    EXPECT_EQ(Graph(dir.file("g")).getKmerSize(), 11u);
}

TEST_F(GraphTest, IteratorsKeepTheirCollectionsAlive) {
    // The graph is a temporary that is gone at the end of this statement, so the iterator has to
    // hold on to the collections it reads.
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
    // The defaults describe a small file that loads; a test case changes one member, so the
    // refusal it sees can come from that change alone.
    struct Parts {
        bool solid = true, cfp = true, bloom = true, branching = true, metadata = true;
        // The metadata collection is a list of bytes, and a graph has one: the k-mer size.
        std::vector<std::uint8_t> metadataBytes = {9};
        // Added to the correct length of the filter, so -1 and 1 give files one byte off on either
        // side.
        std::int64_t bloomBytesDelta = 0;
        std::size_t nbCfp = 0;
    };

    // Writes the parts with fixed one-word types, so the global precision has no influence on the
    // file.
    void write(const std::string& name, const Parts& parts) {
        using Count = core::kmer::impl::Kmer<32>::Count;
        StorageFactory factory(STORAGE_HDF5);
        // The storage is released at the end of this method, which closes the file before the test
        // loads it.
        LocalCounted<Storage> storage(factory.createStorage(name, true, false));
        // Two records in ascending order. Their number is what the filter's length and the limit
        // on "cfp" are measured against.
        const std::vector<Count> solid = {Count(LargeInt<1>(5), 3), Count(LargeInt<1>(77), 2)};
        if (parts.solid) {
            storage->getGroup("zev").getCollection<Count>("solid").insert(solid.data(), solid.size());
        }
        if (parts.cfp) {
            std::vector<LargeInt<1>> values;
            // The values start at 100, apart from the solid 5 and 77, and ascend, so that their
            // count is the sole thing a case varies.
            for (std::size_t i = 0; i < parts.nbCfp; ++i) {
                values.push_back(LargeInt<1>(100 + i));
            }
            storage->getGroup("debloom").getCollection<LargeInt<1>>("cfp").insert(values.data(), values.size());
        }
        if (parts.bloom) {
            // Must use the same k and solid count as the rest of the file (9 and 2). The length
            // then comes to 515 bytes, the number the expected messages name.
            const BloomSizing sizing = BloomSizing::compute(9, 2);
            const std::vector<NativeInt8> bytes((sizing.size + 4096) / 8 + 1 + parts.bloomBytesDelta);
            storage->getGroup("debloom").getCollection<NativeInt8>("bloom").insert(bytes.data(), bytes.size());
        }
        if (parts.branching) {
            // Asking for the collection is enough to create it. It stays empty, which is a valid
            // list of branching nodes.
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
    // The limits are tried one step beyond: k 0 and 128 around 1..127, 514 and 516 bytes around
    // 515, and 17 values above 2 * 8 = 16. k 200 also shows that the byte is read as unsigned,
    // since a signed one would be reported as -56.
    const Case cases[] = {
        {"no metadata", [](Parts& p) { p.metadata = false; }, "metadata"},
        {"empty metadata", [](Parts& p) { p.metadataBytes = {}; }, "\"metadata\" is empty"},
        {"k 0", [](Parts& p) { p.metadataBytes = {0}; }, "kmer size 0, outside 1..127"},
        {"k 128", [](Parts& p) { p.metadataBytes = {128}; }, "kmer size 128, outside 1..127"},
        {"k 200", [](Parts& p) { p.metadataBytes = {200}; }, "kmer size 200, outside 1..127"},
        {"two metadata items", [](Parts& p) { p.metadataBytes = {9, 9}; }, "\"metadata\" holds 2 items where a graph has one"},
        {"seven metadata items", [](Parts& p) { p.metadataBytes = {9, 1, 2, 3, 4, 5, 6}; }, "\"metadata\" holds 7 items"},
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
        // A value that no case's k leads to, so a case does not depend on what the one before it
        // left behind.
        IntegerTemplate::getType() = 3;
        // The variable needs a name: Graph(name); as a statement would declare a default graph
        // called name and load nothing.
        const std::string message = messageOf([&] { Graph graph(name); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
        EXPECT_NE(message.find(name), std::string::npos) << c.label << ": " << message;
        std::filesystem::remove(name + ".h5");
        // With the written file removed, the directory must be empty; anything still there would
        // have been created by the refused load.
        EXPECT_TRUE(filesIn(dir.path()).empty()) << c.label;
    }
    // A refused kmer size is refused before the precision is set from it.
    write(dir.file("bad"), Parts{true, true, true, true, true, {200}, 0, 0});
    IntegerTemplate::getType() = 3;
    EXPECT_THROW(Graph(dir.file("bad")), Exception);
    // k 200 would ask for precision 200 / 32 + 1 = 7, so an unchanged 3 shows that the range check
    // came first.
    EXPECT_EQ(IntegerTemplate::getType(), 3);

    // Eight per solid k-mer is what a build can write.
    Parts most;
    // Two solid k-mers with four possible successors and four possible predecessors each: 2 * 8 =
    // 16, the highest count that must load. The table above has 17 refused.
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
    // Counts the patches, so that a file whose type descriptions are laid out differently fails
    // below and does not pass as undamaged.
    std::size_t patched = 0;
    for (std::size_t at = bytes.find(member); at != std::string::npos; at = bytes.find(member, at + 1)) {
        // The name and its NUL take 10 bytes, padded to 16, so the offset starts 16 bytes after
        // the match. It must be 8, right behind the 8-byte value. The lengths are passed
        // explicitly because the strings contain NULs.
        ASSERT_EQ(bytes.substr(at + 16, 4), std::string("\x08\0\0\0", 4));
        // Little-endian 00 00 10 00 is 0x00100000, or 1048576 bytes. The replacement has the same
        // length, so nothing else in the file moves.
        bytes.replace(at + 16, 4, std::string("\0\0\x10\0", 4));
        ++patched;
    }
    ASSERT_EQ(patched, 2u) << "the members of \"solid\" and \"branching\"";
    writeFile(dir.file("g.h5"), bytes);

    const std::string message = messageOf([&] { Graph graph(dir.file("g")); });
    // Both record types are patched; the solid one is reported.
    EXPECT_NE(message.find("/zev/solid does not hold items of the expected type"), std::string::npos) << message;
}

// Rewrites a dataset of a graph file with its items under another creation
// list: chunks of `chunk` items (0: contiguous), with `filter` (0: none).
void relayout(const std::string& file, const char* path, hsize_t chunk, H5Z_filter_t filter) {
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t d = H5Dopen2(f, path, H5P_DEFAULT);
    const hid_t type = H5Dget_type(d);
    const hid_t space = H5Dget_space(d);
    const hsize_t n = static_cast<hsize_t>(H5Sget_simple_extent_npoints(space));
    // The extra byte keeps the buffer from being empty when the dataset has no items.
    std::vector<unsigned char> items(n * H5Tget_size(type) + 1);
    ASSERT_GE(H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, items.data()), 0);
    H5Dclose(d);
    H5Sclose(space);
    // HDF5 fixes the layout when a dataset is created, so the dataset is unlinked and made again
    // under the same path. The items must have been read by now, and the type stays open because
    // the new dataset is created with it.
    ASSERT_GE(H5Ldelete(f, path, H5P_DEFAULT), 0);
    const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    // HDF5 accepts an unlimited extent for chunked data only; contiguous data gets its present
    // size as the maximum.
    const hsize_t maximum[1] = {chunk == 0 ? n : H5S_UNLIMITED};
    if (chunk != 0) {
        H5Pset_chunk(properties, 1, &chunk);
    }
    // Filters work on chunks, so a filter has to be passed together with a chunk size above 0.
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
}

// The file offset and stored size of a dataset's first chunk.
std::pair<haddr_t, hsize_t> firstChunk(const std::string& file, const char* path) {
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t d = H5Dopen2(f, path, H5P_DEFAULT);
    const hsize_t origin[1] = {0};
    unsigned mask = 0;
    // Remains undefined when there is no stored chunk to report, which the caller tests before it
    // uses the address as a file position.
    haddr_t address = HADDR_UNDEF;
    hsize_t size = 0;
    // The coordinates are those of item 0, and the size is the number of bytes in the file, after
    // the filters have run.
    H5Dget_chunk_info_by_coord(d, origin, &mask, &address, &size);
    H5Dclose(d);
    H5Fclose(f);
    return {address, size};
}

// Deflates the dataset, then flips a byte inside its first chunk.
std::function<void(const std::string&)> damageDeflated(const char* path) {
    return [path](const std::string& file) {
        // Deflating first makes damage detectable: the compressed stream has to decode, whereas a
        // changed byte in plain data would read as another value.
        relayout(file, path, 4096, H5Z_FILTER_DEFLATE);
        const auto [address, size] = firstChunk(file, path);
        ASSERT_NE(address, HADDR_UNDEF);
        std::string bytes = readFile(file);
        // The middle of the chunk lies in the compressed data, not in HDF5's own structures. XOR
        // with a nonzero value changes the byte whatever it was.
        bytes[address + size / 2] = static_cast<char>(bytes[address + size / 2] ^ 0x5a);
        writeFile(file, bytes);
    };
}

// What a load gives: k, the solid and branching records in order, and the
// degree of every solid node (which reads the filter and the critical false
// positives).
std::vector<std::string> contentOf(const std::string& name) {
    const Graph graph(name);
    std::vector<std::string> content = {std::to_string(graph.getKmerSize())};
    Graph::Iterator<Node> solid = graph.getNodes();
    for (solid.first(); !solid.isDone(); solid.next()) {
        // One string per node, so that a difference in order, abundance or degree shows up as a
        // differing line when two results are compared.
        content.push_back(graph.toString(solid.item()) + " " + std::to_string(solid.item().abundance) + " " +
                          std::to_string(graph.degree(solid.item(), DIRECTION_BOTH)));
    }
    Graph::Iterator<BranchingNode> branching = graph.getBranchingNodes();
    for (branching.first(); !branching.isDone(); branching.next()) {
        content.push_back("branching " + graph.toString(branching.item()));
    }
    return content;
}

// Any layout HDF5 reads is read: other chunk sizes, contiguous data and
// filters, as h5repack or another writer may leave them.
TEST_F(GraphRefusalTest, ARepackedCopyReadsAsTheOriginal) {
    // Enough k-mers for several chunks of 1024 and for critical false positives.
    std::mt19937 random(7);
    // The seed is fixed and the generator's output is defined by the C++ standard, so the sequence
    // is the same on each run and platform.
    std::string genome;
    for (int i = 0; i < 5000; ++i) {
        genome += "ACGT"[random() % 4];
    }
    const std::string original = dir.file("g");
    // The second sequence repeats bases 1000 to 2999 of the first and then continues with its own
    // ending, which gives the graph a place to fork.
    const GraphFileSummary summary = writeGraphFile(original, 15, {genome, genome.substr(1000, 2000) + "ACGTTGCA"});
    // Without critical false positives or branching nodes, the relayout of those datasets would
    // test nothing.
    ASSERT_GT(summary.nbCfp, 0u);
    ASSERT_GT(summary.nbBranching, 0u);
    const std::vector<std::string> expected = contentOf(original);

    struct Case {
        const char* label;
        std::function<void(const std::string&)> change;
    };
    const bool haveRepack = std::system("h5repack --version > /dev/null 2>&1") == 0;
    auto repack = [&](const char* options) {
        // options is captured by value because it is a parameter of the outer lambda and is gone
        // when the returned one runs. The references are to locals of the test, which outlive the
        // calls.
        return [&, options](const std::string& file) {
            // Without the tool the copy is left as it is, and the case just compares a plain copy.
            if (!haveRepack) {
                return;
            }
            // Repacks into a new file and moves it over the copy if that succeeded, since the copy
            // already exists under the target name.
            const std::string command =
                std::string("h5repack ") + options + " " + original + ".h5 " + file + ".h5.new && mv " + file +
                ".h5.new " + file + ".h5";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        };
    };
    // These functions take the name without ".h5" and add it themselves, as the name is also what
    // the graph is loaded by.
    const Case cases[] = {
        {"bloom chunked by 8192", [](const std::string& f) { relayout(f + ".h5", "/debloom/bloom", 8192, 0); }},
        {"cfp chunked by 1", [](const std::string& f) { relayout(f + ".h5", "/debloom/cfp", 1, 0); }},
        {"bloom contiguous", [](const std::string& f) { relayout(f + ".h5", "/debloom/bloom", 0, 0); }},
        {"solid deflated",
         [](const std::string& f) { relayout(f + ".h5", "/zev/solid", 4096, H5Z_FILTER_DEFLATE); }},
        {"branching checksummed",
         [](const std::string& f) { relayout(f + ".h5", "/graph/branching", 3, H5Z_FILTER_FLETCHER32); }},
        {"h5repack -f GZIP=4", repack("-f GZIP=4")},
        {"h5repack -l CHUNK=1024", repack("-l CHUNK=1024")},
    };
    for (const Case& c : cases) {
        const std::string copy = dir.file("copy");
        // All cases use the same copy name, so the file of the previous case has to be replaced.
        std::filesystem::copy_file(original + ".h5", copy + ".h5", std::filesystem::copy_options::overwrite_existing);
        c.change(copy);
        // A failed ASSERT in a helper returns from that helper alone, so the test has to stop by
        // itself.
        if (HasFatalFailure()) {
            return;
        }
        std::vector<std::string> content;
        // If the load throws, content stays empty and the comparison below fails as well.
        EXPECT_NO_THROW(content = contentOf(copy)) << c.label;
        EXPECT_EQ(content, expected) << c.label;
    }
}

// Datasets whose stored data does not back what their header claims: an
// extent past the stored chunks, a chunk size patched into the header
// without its data, a filtered chunk whose bytes are damaged. Each is refused
// before HDF5 reads from it, in one line and without HDF5's own report.
TEST_F(GraphRefusalTest, DataThatDoesNotBackTheHeaderIsRefused) {
    // Extends the dataset without storing anything.
    auto stretch = [](const char* path) {
        return [path](const std::string& file) {
            const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
            const hid_t d = H5Dopen2(f, path, H5P_DEFAULT);
            // 2147483648 items. The shift is done in hsize_t because 1 << 31 does not fit an int.
            const hsize_t dims[1] = {hsize_t{1} << 31};
            ASSERT_GE(H5Dset_extent(d, dims), 0) << path;
            H5Dclose(d);
            H5Fclose(f);
        };
    };
    // The chunk dimension of every chunked layout of 16-byte records (solid
    // and branching at this k) goes from 4096 to 8192 items. A version 3
    // layout message: 3, class 2 (chunked), rank + 1, the index address,
    // then the chunk's dimensions and the item size, 32 bits each.
    auto doubleRecordChunks = [](const std::string& file) {
        std::string bytes = readFile(file);
        // Little-endian 00 10 00 00 is 0x1000 = 4096 items, followed by 16 for the item size. The
        // length is given because the bytes include NULs.
        const std::string dims("\x00\x10\x00\x00\x10\x00\x00\x00", 8);
        std::size_t patched = 0;
        for (std::size_t at = bytes.find(dims); at != std::string::npos; at = bytes.find(dims, at + 1)) {
            // The version, the class and rank + 1 take 3 bytes and the index address 8, so the
            // message starts 11 bytes before the dimensions. The first test keeps at - 11 from
            // wrapping around.
            if (at >= 11 && bytes.compare(at - 11, 3, "\x03\x02\x02") == 0) {
                // Turns 0x1000 into 0x2000, 8192 items. The stored chunk still has 4096 * 16 =
                // 65536 bytes where 8192 * 16 = 131072 are now claimed.
                bytes[at + 1] = '\x20';
                ++patched;
            }
        }
        ASSERT_EQ(patched, 2u);
        writeFile(file, bytes);
    };
    struct Case {
        const char* label;
        std::function<void(const std::string&)> damage;
        const char* message;
    };
    // The messages follow from the undamaged file: 60 solid k-mers and a filter of 592 bytes. For
    // the metadata the first stored chunk covers items 0 to 4095, so the gap is found at item
    // 4096.
    const Case cases[] = {
        {"metadata sparse", stretch("/metadata"), "metadata claims 2147483648 items but stores no chunk at item 4096"},
        // Counts that disagree are refused before anything is read.
        {"solid sparse", stretch("/zev/solid"), "\"bloom\" holds 592 bytes where 2147483648 solid kmers need"},
        {"cfp sparse", stretch("/debloom/cfp"), "\"cfp\" holds 2147483648 values where 60 solid kmers"},
        {"bloom sparse", stretch("/debloom/bloom"), "\"bloom\" holds 2147483648 bytes where 60 solid kmers"},
        {"branching sparse", stretch("/graph/branching"), "/graph/branching claims 2147483648 items"},
        {"record chunks patched to 8192", doubleRecordChunks,
         "/graph/branching stores 65536 bytes in its chunk at item 0, where 8192 items take 131072"},
        {"deflated bloom damaged", damageDeflated("/debloom/bloom"), "H5Dread failed on /debloom/bloom"},
        {"deflated branching damaged", damageDeflated("/graph/branching"), "H5Dread failed on /graph/branching"},
    };
    const std::string name = dir.file("bad");
    for (const Case& c : cases) {
        // Written anew for each case under one name, which also requires that the refused load
        // before it has closed the file.
        writeGraphFile(name, 21, SEQUENCES);
        c.damage(name + ".h5");
        if (HasFatalFailure()) {
            return;
        }
        // HDF5 prints its error stack to stderr by default. Capturing it shows whether a load lets
        // that output through.
        testing::internal::CaptureStderr();
        const std::string message = messageOf([&] { Graph graph(name); });
        const std::string errors = testing::internal::GetCapturedStderr();
        // rfind with position 0 matches at the start of the string and nowhere else, so this is a
        // test for the prefix.
        EXPECT_EQ(message.rfind("cannot load graph " + name + ": ", 0), 0u) << c.label << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.label;
        EXPECT_EQ(errors, "") << c.label;
    }
}

// A load on several threads reads the filter's bits beside the sort of the
// critical false positives: they read as on one thread, and a damaged
// filter is named before damaged critical false positives all the same.
TEST_F(GraphRefusalTest, TheFilterReadBesideTheSortReadsAsOnOneThread) {
    using Data = core::debruijn::impl::GraphData<32>;
    const std::string name = dir.file("g");
    auto bitsOf = [&](std::uint64_t nbCores) {
        StorageFactory factory(STORAGE_HDF5);
        LocalCounted<Storage> storage(factory.createStorage(name, false, false));
        Data data;
        // No built filter is passed, so the bits have to come from the file. The number of cores
        // is the one thing that differs between calls.
        data.configure(21, storage.get(), nullptr, nullptr, nbCores);
        const auto* bits = reinterpret_cast<const char*>(data.bloom->getBitArray());
        // Built with an explicit length, because the bit array may contain zero bytes.
        return std::string(bits, data.bloom->getBitArraySize());
    };
    const GraphFileSummary summary = writeGraphFile(name, 21, SEQUENCES);
    // Without critical false positives there would be nothing to sort beside the reading of the
    // filter.
    ASSERT_GT(summary.nbCfp, 0u);
    const std::string bits = bitsOf(1);
    EXPECT_EQ(bits.size(), summary.bloomBytes);
    EXPECT_EQ(bitsOf(4), bits);
    // Both datasets are damaged, so a load could fail on either. With 4 cores the reported one
    // must not depend on which thread fails first.
    damageDeflated("/debloom/cfp")(name + ".h5");
    damageDeflated("/debloom/bloom")(name + ".h5");
    for (const std::uint64_t nbCores : {1u, 4u}) {
        EXPECT_NE(messageOf([&] { bitsOf(nbCores); }).find("H5Dread failed on /debloom/bloom"), std::string::npos)
            << nbCores << " cores";
    }
}

// Rewrites the branching records of a k <= 31 graph file.
void rewriteBranching(const std::string& file,
                      const std::function<void(std::vector<core::kmer::impl::Kmer<32>::Count>&)>& change) {
    using Count = core::kmer::impl::Kmer<32>::Count;
    // The records go through the file's own type, so the change works on exactly what is stored.
    // The dataset must be chunked, as its extent may be changed.
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t d = H5Dopen2(f, "/graph/branching", H5P_DEFAULT);
    const hid_t type = H5Dget_type(d);
    const hid_t space = H5Dget_space(d);
    std::vector<Count> records(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    H5Sclose(space);
    // The file's type is also used as the memory type, so the read is valid only if a stored
    // record has the size of Count.
    ASSERT_EQ(H5Tget_size(type), sizeof(Count));
    ASSERT_GE(H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data()), 0);
    change(records);
    // The extent is set before writing because H5S_ALL writes the whole dataset: the number of
    // records and the extent must agree.
    const hsize_t extent[1] = {records.size()};
    ASSERT_GE(H5Dset_extent(d, extent), 0);
    // An empty list is complete once the extent is 0.
    if (!records.empty()) {
        ASSERT_GE(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.data()), 0);
    }
    H5Tclose(type);
    H5Dclose(d);
    H5Fclose(f);
}

// The counts a build records in the graph's info, as its XML.
std::string recordedCounts(const GraphFileSummary& summary, std::uint64_t filterSize) {
    return "<graph><kmer_size>" + std::to_string(summary.kmerSize) + "</kmer_size><zev><stats><kmers_nb_solid>" +
           std::to_string(summary.nbSolid) + "</kmers_nb_solid></stats></zev><debloom><stats><filter_size>" +
           std::to_string(filterSize) + "</filter_size><critical_kmers_nb>" + std::to_string(summary.nbCfp) +
           "</critical_kmers_nb></stats></debloom><branching><stats><nb_branching>" +
           std::to_string(summary.nbBranching) + "</nb_branching></stats></branching></graph>";
}

// Extents that disagree with the counts the graph's info records: refused
// by a load that reads the info; a load that skips it (the finder's) still
// reads the file.
TEST_F(GraphRefusalTest, CountsThatDisagreeWithTheRecordedOnesAreRefused) {
    const std::string name = dir.file("g");
    const GraphFileSummary summary = writeGraphFile(name, 21, SEQUENCES);
    // At least two are needed so that the recorded count minus one stays above zero and half of
    // the records is still a nonempty list.
    ASSERT_GT(summary.nbBranching, 1u);
    // The recorded size is in bits. 634 bits are stored in (634 + 4096) / 8 + 1 = 592 bytes, so
    // this number differs from the summary's bloomBytes.
    const std::uint64_t filterSize = BloomSizing::compute(21, static_cast<std::int64_t>(summary.nbSolid)).size;
    struct Case {
        const char* label;
        std::function<void(GraphFileSummary&, std::uint64_t&)> record;
        std::function<void(const std::string&)> damage;
        const char* message;
    };
    // The first four cases falsify the recorded count and leave the data alone. The last one
    // records the true counts and shortens the data.
    const Case cases[] = {
        {"solid count", [](GraphFileSummary& s, std::uint64_t&) { s.nbSolid += 1; }, nullptr,
         "the number of solid kmers is 60 where the graph's properties record kmers_nb_solid 61"},
        {"cfp count", [](GraphFileSummary& s, std::uint64_t&) { s.nbCfp += 3; }, nullptr,
         "the number of critical false positives is"},
        {"branching count", [](GraphFileSummary& s, std::uint64_t&) { s.nbBranching -= 1; }, nullptr,
         "the number of branching nodes is"},
        {"filter size", [](GraphFileSummary&, std::uint64_t& size) { size *= 2; }, nullptr,
         "the filter size is 634 where the graph's properties record filter_size 1268"},
        {"branching cut to half", [](GraphFileSummary&, std::uint64_t&) {},
         [](const std::string& file) {
             rewriteBranching(file, [](auto& records) { records.resize(records.size() / 2); });
         },
         "the number of branching nodes is"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since record changes it in place and the true summary is
        // still needed for the comparison below.
        GraphFileSummary recorded = summary;
        std::uint64_t recordedSize = filterSize;
        c.record(recorded, recordedSize);
        writeGraphFile(name, 21, SEQUENCES, 1, recordedCounts(recorded, recordedSize));
        if (c.damage) {
            c.damage(name + ".h5");
        }
        const std::string message = messageOf([&] { Graph graph(name); });
        EXPECT_EQ(message.rfind("cannot load graph " + name + ": ", 0), 0u) << c.label << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;

        // Without the info there is nothing to compare the counts with, so the same file loads.
        // The halved list passes too, as the records left are still branching nodes in ascending
        // order.
        Graph finder(name, Graph::Info::SKIPPED);
        EXPECT_EQ(finder.getInfo().get("kmer_size"), nullptr) << c.label;
        EXPECT_EQ(finder.getNodes().size(), summary.nbSolid) << c.label;
    }
    // The true counts have to load, which shows that the refusals above come from the numbers and
    // not from the form of the XML.
    writeGraphFile(name, 21, SEQUENCES, 1, recordedCounts(summary, filterSize));
    EXPECT_EQ(Graph(name).getBranchingNodes().size(), summary.nbBranching);
}

// Branching records are checked against the graph they index: each one a
// node of the graph, branching, and above the one before it.
TEST_F(GraphRefusalTest, EveryBranchingRecordIsABranchingNodeOfTheGraph) {
    using Count = core::kmer::impl::Kmer<32>::Count;
    const std::string name = dir.file("g");
    writeGraphFile(name, 21, SEQUENCES);
    LargeInt<1> absent(0);
    LargeInt<1> simple(0);
    {
        // The block ends the graph, and with it the open file, before the file is written again
        // below.
        const Graph graph(name);
        // Searches upwards from 0. The value 0 is the k-mer of 21 A's, which neither sequence
        // contains, so the search stops at once and the expected message spells it out.
        while (graph.contains(Node(IntegerTemplate(absent), STRAND_FWD))) {
            absent = absent + LargeInt<1>(1);
        }
        Graph::Iterator<Node> solid = graph.getNodes();
        // The loop has no body: it stops at the first solid node that is not branching, or at the
        // end if there is none.
        for (solid.first(); !solid.isDone() && graph.isBranching(solid.item()); solid.next()) {
        }
        ASSERT_FALSE(solid.isDone()) << "a solid node with one successor and one predecessor";
        simple = *solid.item().kmer.get<LargeInt<1>>();
    }
    struct Case {
        const char* label;
        std::function<void(std::vector<Count>&)> change;
        const char* message;
    };
    // Each change breaks one rule and keeps the others. The value 0 in first place is still below
    // the second record, and the added node is sorted in. Swapped or repeated records are real
    // branching nodes, but the second is not above the first. Messages count records from 1, so
    // r[1] is record 2.
    const Case cases[] = {
        {"a value outside the graph", [&](std::vector<Count>& r) { r[0].value = absent; },
         "\"branching\" record 1 (AAAAAAAAAAAAAAAAAAAAA) is not a node of the graph"},
        {"a node that is not branching",
         [&](std::vector<Count>& r) {
             r.push_back(Count(simple, 1));
             std::sort(r.begin(), r.end(), [](const Count& a, const Count& b) { return a.value < b.value; });
         },
         "is not branching"},
        {"two records swapped", [](std::vector<Count>& r) { std::swap(r[0], r[1]); },
         "\"branching\" record 2 "},
        {"a record repeated", [](std::vector<Count>& r) { r.insert(r.begin() + 1, r[0]); },
         "\"branching\" record 2 "},
    };
    for (const Case& c : cases) {
        writeGraphFile(name, 21, SEQUENCES);
        rewriteBranching(name + ".h5", c.change);
        if (HasFatalFailure()) {
            return;
        }
        // These checks need only the graph itself, so they must also hold for a load that skips
        // the info.
        for (const Graph::Info info : {Graph::Info::READ, Graph::Info::SKIPPED}) {
            const std::string message = messageOf([&] { Graph graph(name, info); });
            EXPECT_EQ(message.rfind("cannot load graph " + name + ": ", 0), 0u) << c.label << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
        }
    }
}

TEST_F(GraphRefusalTest, MissingAndForeignFilesCreateNothing) {
    const std::string missing = dir.file("nothing");
    EXPECT_NE(messageOf([&] { Graph graph(missing); }).find("nothing"), std::string::npos);
    // Opening a missing name must not create a file, neither the bare one nor one with ".h5".
    EXPECT_TRUE(filesIn(dir.path()).empty());

    writeFile(dir.file("notes.txt"), "these are not the graphs you are looking for\n");
    const std::string foreign = messageOf([&] { Graph graph(dir.file("notes.txt")); });
    EXPECT_NE(foreign.find("notes.txt"), std::string::npos) << foreign;
    // The text file must remain the one entry: the refused load neither removes it nor puts a file
    // beside it.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST_F(GraphTest, AGraphFromAKmerSizeHasOnlyItsModel) {
    const Graph graph(31);
    // The constructor sets the precision from k like a load does: 31 / 32 + 1 = 1. The node below
    // is made after that and so has the matching width.
    EXPECT_EQ(IntegerTemplate::getType(), 1);
    const Node node(IntegerTemplate(LargeInt<1>(7)), STRAND_REV);
    // Writing a k-mer as text takes just its value and k, so this works without a file behind the
    // graph, unlike the queries that follow.
    EXPECT_EQ(graph.toString(node).size(), 31u);
    EXPECT_THROW(graph.getNodes(node, DIRECTION_OUT), Exception);
    EXPECT_THROW(graph.contains(node), Exception);
    EXPECT_THROW(graph.getNodes(), Exception);
    EXPECT_THROW(graph.getBranchingNodes(), Exception);

    EXPECT_THROW(Graph(0), Exception);
    // A precision above 4 is refused and left in place.
    const std::string message = messageOf([] { Graph graph(128); });
    // 128 / 32 + 1 = 5, one above the widest supported.
    EXPECT_EQ(message, "Graph failure because of unhandled kmer precision 5");
    // Unlike a refused file, which leaves the precision alone, this constructor has already set
    // it. The fixture restores it after the test.
    EXPECT_EQ(IntegerTemplate::getType(), 5);
}

TEST_F(GraphTest, ADefaultGraphRefusesQueries) {
    // Set explicitly because a default graph has no k to derive a precision from, and the node
    // below takes its width from this value.
    IntegerTemplate::getType() = 1;
    const Graph graph;
    const Node node;
    EXPECT_THROW(graph.toString(node), Exception);
    EXPECT_THROW(graph.outdegree(node), Exception);
    EXPECT_THROW(graph.isBranching(node), Exception);
    EXPECT_THROW(graph.getNodes(), Exception);
    EXPECT_THROW(graph.getStorage(""), Exception);
    // Asking for the storage as a whole gives null here, while the overload with an argument
    // throws.
    EXPECT_EQ(graph.getStorage(), nullptr);
}

TEST_F(GraphTest, NodesOfAnotherWidthAreRefused) {
    const Graph narrow = load(9, SEQUENCES);
    // The first 9 bases of the first sequence, which a G follows there, so at least one successor
    // exists and index 0 is valid.
    const Node node = narrow.getNodes(nodeOf("ACGTTGCAT"), DIRECTION_OUT)[0];
    // Nodes made from here on are two words wide, while the graph and the node above keep one.
    IntegerTemplate::getType() = 2;
    const Node wide;
    EXPECT_THROW(narrow.getNodes(wide, DIRECTION_OUT), Exception);
    EXPECT_THROW(narrow.contains(wide), Exception);
    EXPECT_THROW(narrow.toString(wide), Exception);
    EXPECT_THROW(narrow.reverse(Edge()), Exception);
    // What counts is the width of the node itself: the one-word node is still accepted although
    // the global precision is now 2.
    EXPECT_NO_THROW(narrow.toString(node));
}

}  // namespace
}  // namespace tyko::test
