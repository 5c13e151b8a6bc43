// The HDF5 back-end: which file a storage opens or creates, the dataset
// layout as an outside reader sees it, attributes, and the refusals.
#include "support/RecordItems.hpp"
#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/collections/impl/BagCache.hpp"
#include "tyko/tools/misc/IHistogram.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tyko::core;
using namespace tyko::core::tools::storage::impl;
using tools::math::LargeInt;
using tools::math::NativeInt8;
using tyko::test::fileExists;
using tyko::test::TempDir;

namespace {

using Count = kmer::impl::Kmer<32>::Count;

// Returns a storage the caller has to hold, which the tests do with LocalCounted. With
// deleteIfExist the file is started anew and can be written; without it an existing file is loaded
// read-only. The factory is a temporary, so the storage has to work without it.
Storage* openHDF5(const std::string& name, bool deleteIfExist, bool autoRemove = false) {
    return StorageFactory(STORAGE_HDF5).createStorage(name, deleteIfExist, autoRemove);
}

// Writes a graph-like file `path` whose root dataset "metadata" holds `k`.
void writeMetadata(const std::string& name, std::uint8_t k) {
    // The holder is local, so the storage ends with this function and callers can rename or reopen
    // the file at once.
    system::LocalCounted<Storage> storage(openHDF5(name, true));
    NativeInt8 byte(k);
    storage->getRoot().getCollection<NativeInt8>("metadata").insert(&byte, 1);
}

// The first byte of "metadata" in the file the storage opens for `name`.
int readMetadata(const std::string& name) {
    // An exception from opening the file or the dataset passes straight through to the caller,
    // which the tests of refused loads rely on.
    system::LocalCounted<Storage> storage(openHDF5(name, false));
    auto& metadata = storage->getRoot().getCollection<NativeInt8>("metadata");
    system::LocalCounted<tools::dp::Iterator<NativeInt8>> it(metadata.iterator());
    it->first();
    // -1 stands for an empty dataset. It cannot be mistaken for a stored value, because those lie
    // between 0 and 255.
    return it->isDone() ? -1 : it->item().value;
}

// Each case sets up the files, loads "g" read-only, then builds "g" anew. The distinct k values,
// 21 and 31, tell which of the two files the load really opened.
TEST(StorageHDF5, OpeningTable) {
    struct Case {
        const char* label;
        bool withExtension;  // "g.h5" exists (holding k = 21)
        bool bare;           // "g" exists (holding k = 31)
        int expected;        // k read through a read-only load, -1: refused
    };
    const Case cases[] = {
        {"only name.h5", true, false, 21},
        {"only the bare name", false, true, 31},
        {"both: name.h5 wins", true, true, 21},
        {"neither", false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir(TempDir::Cwd);
        if (c.withExtension) {
            writeMetadata("g", 21);
        }
        if (c.bare) {
            // A storage writes only to a name ending in ".h5", so the bare file is made under
            // another name and renamed. Writing it as "g" would overwrite the "g.h5" of the case
            // where both exist.
            writeMetadata("bare", 31);
            ASSERT_EQ(0, std::rename("bare.h5", "g"));
        }
        if (c.expected < 0) {
            try {
                // FAIL does not throw but records the failure and returns, so the catch below sees
                // only the storage's own exception.
                readMetadata("g");
                FAIL() << "a load of a missing graph must throw";
            } catch (const system::Exception& e) {
                // The message has to name the file with its extension, although the caller asked
                // for plain "g".
                EXPECT_NE(std::string::npos, std::string(e.getMessage()).find("g.h5")) << e.getMessage();
            }
            EXPECT_FALSE(fileExists("g.h5")) << "a read-only load creates nothing";
        } else {
            EXPECT_EQ(c.expected, readMetadata("g"));
        }

        // A build never reads the old file: it always starts name.h5 anew.
        {
            // Zero items show that the new file took nothing over: in the first case "g.h5" held
            // one byte, 21, until this call.
            system::LocalCounted<Storage> storage(openHDF5("g", true));
            EXPECT_EQ(0, storage->getRoot().getCollection<NativeInt8>("metadata").getNbItems());
            EXPECT_EQ("g.h5", static_cast<StorageHDF5Factory::StorageHDF5&>(*storage).getPath());
        }
        EXPECT_TRUE(fileExists("g.h5"));
        // The bare file exists afterwards exactly when the case made it, so a build neither
        // deletes it nor creates one.
        EXPECT_EQ(c.bare, fileExists("g"));
    }
}

TEST(StorageHDF5, FullFileNameAndAutoRemove) {
    TempDir dir(TempDir::Cwd);
    writeMetadata("sample.k31", 31);
    // A name that already ends in ".h5" finds its own file.
    EXPECT_EQ(31, readMetadata("sample.k31.h5"));
    // remove() deletes the file actually opened, here the bare one.
    {
        // The third argument turns on autoRemove, so the end of this block deletes the file. The
        // storage is never written to: removal also applies to one opened read-only.
        system::LocalCounted<Storage> storage(openHDF5("sample.k31.h5", false, true));
    }
    EXPECT_FALSE(fileExists("sample.k31.h5"));
}

TEST(StorageHDF5, ForeignFileIsRefused) {
    TempDir dir(TempDir::Cwd);
    tyko::test::writeFile("reads.h5", "not an HDF5 file\n");
    // The result needs no holder, because the call is expected to throw before it returns a
    // storage.
    EXPECT_THROW(openHDF5("reads", false), system::Exception);
}

TEST(StorageHDF5, MissingDatasetOfReadOnlyFileThrows) {
    TempDir dir(TempDir::Cwd);
    writeMetadata("g", 21);
    system::LocalCounted<Storage> storage(openHDF5("g", false));
    // The group is not made in a read-only file; its dataset is missing.
    auto& zev = storage->getGroup("zev");
    // The refusal comes from getCollection. Looking up the absent group just before it stays
    // quiet, so a caller learns of missing data only when it asks for the dataset.
    EXPECT_THROW(zev.getCollection<Count>("solid"), system::Exception);
    // Writing into the read-only file fails loudly.
    auto& metadata = storage->getRoot().getCollection<NativeInt8>("metadata");
    NativeInt8 byte(5);
    EXPECT_THROW(metadata.insert(&byte, 1), system::Exception);
    EXPECT_THROW(metadata.addProperty("properties", "x"), system::Exception);
    // The refused insert must not have advanced the count, which still matches the single byte in
    // the file.
    EXPECT_EQ(1, metadata.getNbItems());
}

// HDF5 shares one open file between the storages of a process, and reports
// the writer's mode to both: a read-only storage keeps to its own flag.
TEST(StorageHDF5, AReadOnlyStorageWritesNothingWhileTheFileIsOpenForWriting) {
    TempDir dir(TempDir::Cwd);
    {
        // The writer stays alive until the end of the block, so the reader below opens a file that
        // this process already has open for writing.
        system::LocalCounted<Storage> writer(openHDF5("g", true));
        NativeInt8 byte(21);
        writer->getRoot().getCollection<NativeInt8>("metadata").insert(&byte, 1);
        writer->getGroup("zev");

        system::LocalCounted<Storage> reader(openHDF5("g", false));
        // Two different gaps are tried: "zev" exists but lacks the dataset, while "graph" does not
        // exist even as a group. A reader that trusted the file's reported mode could create
        // either of them.
        EXPECT_THROW(reader->getGroup("zev").getCollection<Count>("solid"), system::Exception);
        EXPECT_THROW(reader->getGroup("graph").getCollection<Count>("branching"), system::Exception);
        auto& metadata = reader->getRoot().getCollection<NativeInt8>("metadata");
        EXPECT_THROW(metadata.insert(&byte, 1), system::Exception);
        EXPECT_THROW(metadata.addProperty("properties", "x"), system::Exception);
    }
    // Both storages are gone by now, so this plain HDF5 handle sees the file as it was finally
    // left.
    const hid_t file = H5Fopen("g.h5", H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    // H5Lexists gives 0 for an absent link and a negative value for a failed lookup, so comparing
    // with exactly 0 keeps the two apart. The path can be searched because the writer did create
    // "zev".
    EXPECT_EQ(H5Lexists(file, "/zev/solid", H5P_DEFAULT), 0);
    EXPECT_EQ(H5Lexists(file, "/graph", H5P_DEFAULT), 0);
    EXPECT_EQ(H5Aexists_by_name(file, "/metadata", "properties", H5P_DEFAULT), 0);
    H5Fclose(file);
    EXPECT_EQ(readMetadata("g"), 21);
}

// The bytes between and after the members of a record are stored as zeros,
// whatever memory the records were built in.
TEST(StorageHDF5, RecordPaddingIsStoredAsZeros) {
    TempDir dir(TempDir::Cwd);
    using Wide = kmer::impl::Kmer<128>::Count;
    using Entry = tools::misc::IHistogram::Entry;
    // 5000 records: a whole chunk and part of the next.
    auto poisoned = [](auto record, std::size_t n) {
        using Record = decltype(record);
        // The vector is handed back by move or without any copy, so its memory stays in place and
        // the padding keeps the pattern. Copying record by record would not have to preserve
        // padding bytes.
        std::vector<Record> records(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Every byte is set, padding included, so a record written straight from memory would
            // show 0xAB in the gaps. The abundance is assigned afterwards to make the records
            // differ.
            std::memset(static_cast<void*>(&records[i]), 0xAB, sizeof(Record));
            records[i].abundance = static_cast<std::uint16_t>(i);
        }
        return records;
    };
    auto narrow = poisoned(Count(), 5000);
    auto wide = poisoned(Wide(), 5000);
    auto entries = poisoned(Entry(), 5000);
    {
        system::LocalCounted<Storage> storage(openHDF5("g", true));
        storage->getRoot().getCollection<Count>("narrow").insert(narrow.data(), narrow.size());
        storage->getRoot().getCollection<Wide>("wide").insert(wide.data(), wide.size());
        storage->getRoot().getCollection<Entry>("entries").insert(entries.data(), entries.size());
    }
    // The stored chunks, byte for byte, as an outside reader gets them.
    const hid_t file = H5Fopen("g.h5", H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    // Gives the stored record size and the first padding byte. A "narrow" record has an 8-byte
    // value and a 2-byte abundance, so padding runs from 10 to 16; "wide" has 32 + 2, so from 34
    // to 40. In "entries" the gap follows the 2-byte index.
    struct Row {
        const char* name;
        std::size_t size;
        std::size_t paddingFrom;
    };
    for (const Row row : {Row{"narrow", 16, 10}, Row{"wide", 40, 34}, Row{"entries", 16, 2}}) {
        const hid_t dataset = H5Dopen2(file, row.name, H5P_DEFAULT);
        ASSERT_GE(dataset, 0) << row.name;
        // A chunk is addressed by the position of its first record, so with chunks of 4096 the
        // 5000 records lie in those at 0 and 4096.
        for (const hsize_t first : {hsize_t{0}, hsize_t{4096}}) {
            // The buffer starts as 0xFF, so bytes the read did not fill would fail the zero check
            // instead of passing by chance.
            std::vector<unsigned char> chunk(4096 * row.size, 0xFF);
            std::uint32_t filters = 0;
            const hsize_t offset[1] = {first};
            // H5Dread_chunk copies the chunk as stored, with no type conversion. H5Dread would
            // convert into a memory type and could hide what the padding bytes in the file are.
            ASSERT_GE(H5Dread_chunk(dataset, H5P_DEFAULT, offset, &filters, chunk.data()), 0) << row.name;
            // The second chunk holds 5000 - 4096 = 904 records. The space behind them belongs to
            // no record and is not checked.
            const std::size_t stored = first == 0 ? 4096 : 5000 - 4096;
            for (std::size_t i = 0; i < stored; ++i) {
                // The gap of an entry ends at byte 8, where its 8-byte abundance begins. In the
                // other two layouts the padding is at the end and runs up to the record size.
                const std::size_t end = row.paddingFrom == 2 ? 8 : row.size;
                for (std::size_t b = row.paddingFrom; b < end; ++b) {
                    ASSERT_EQ(chunk[i * row.size + b], 0) << row.name << " record " << first + i << " byte " << b;
                }
            }
        }
        H5Dclose(dataset);
    }
    H5Fclose(file);
    // What was written is what was given, padding aside.
    system::LocalCounted<Storage> storage(openHDF5("g", false));
    std::vector<Wide> back(wide.size());
    Wide* buffer = back.data();
    storage->getRoot().getCollection<Wide>("wide").getItems(buffer, back.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        // The members are compared one by one, because a memcmp would stumble over the padding:
        // 0xAB in the source, zeros in the file.
        ASSERT_TRUE(back[i].value == wide[i].value && back[i].abundance == wide[i].abundance) << i;
    }
}

// Items are read only into the type they were stored with: a dataset of
// another element type is refused when it is opened, on every record kind.
TEST(StorageHDF5, ADatasetOfAnotherTypeIsRefused) {
    TempDir dir(TempDir::Cwd);
    writeMetadata("g", 21);
    system::LocalCounted<Storage> storage(openHDF5("g", false));
    auto& root = storage->getRoot();
    // Matched as part of the message, so the text around it may change, but the dataset's path
    // must appear with its two slashes as written here.
    const char* expected = "//metadata does not hold items of the expected type";
    // The stored type is a single byte. It is asked for as a 64-bit integer, a 256-bit integer,
    // and records with a narrow and a wide value, so both plain and compound mismatches are
    // covered.
    for (const auto& open : std::vector<std::function<void()>>{
             [&] { root.getCollection<LargeInt<1>>("metadata"); },
             [&] { root.getCollection<LargeInt<4>>("metadata"); },
             [&] { root.getCollection<Count>("metadata"); },
             [&] { root.getCollection<kmer::impl::Kmer<128>::Count>("metadata"); }}) {
        try {
            open();
            // ADD_FAILURE lets the loop go on, so one type wrongly accepted does not hide the
            // result of the others.
            ADD_FAILURE() << "opened as another type";
        } catch (const system::Exception& e) {
            EXPECT_NE(std::string(e.getMessageText()).find(expected), std::string::npos) << e.getMessageText();
        }
    }
    // The dataset can still be opened with its right type after four refusals, and while the first
    // storage is open.
    EXPECT_EQ(21, readMetadata("g"));
}

TEST(StorageHDF5, LayoutSeenByAnOutsideReader) {
    // The tool is looked for at this one path. Without it the test is skipped rather than failed.
    if (!fileExists("/usr/bin/h5dump")) {
        GTEST_SKIP() << "h5dump is not installed";
    }
    TempDir dir(TempDir::Cwd);
    {
        system::LocalCounted<Storage> storage(openHDF5("g", true));
        auto& metadata = storage->getRoot().getCollection<NativeInt8>("metadata");
        NativeInt8 byte(21);
        metadata.insert(&byte, 1);
        metadata.addProperty("properties", "<k>21</k>");
        // Asking for a collection is enough to create its dataset. These three stay empty, since
        // the header dump needs only their types and layout.
        storage->getGroup("zev").getCollection<kmer::impl::Kmer<128>::Count>("solid");
        storage->getGroup("zev").getCollection<tools::misc::IHistogram::Entry>("histogram");
        storage->getGroup("debloom").getCollection<LargeInt<2>>("cfp");
    }
    // The option -p adds the storage layout and filters to the dump, and -H leaves out the data.
    // Error output goes to the same file, so a failing expectation below prints it too.
    ASSERT_EQ(0, std::system("h5dump -p -H g.h5 > dump.txt 2>&1"));
    const std::string dump = tyko::test::readFile("dump.txt");
    // Each text is searched for in the whole dump, without regard to order or to the dataset it
    // belongs to. The 256-bit value comes from "solid", the 128-bit one from "cfp".
    for (const char* expected : {
             "DATASET \"metadata\"", "H5T_STD_U8LE", "SIMPLE { ( 1 ) / ( H5S_UNLIMITED ) }", "CHUNKED ( 4096 )",
             "NONE", "ATTRIBUTE \"properties\"", "STRSIZE H5T_VARIABLE", "GROUP \"zev\"",
             "256-bit little-endian integer 256-bit precision \"value\"", "H5T_STD_U16LE \"abundance\"",
             "H5T_STD_U16LE \"index\"", "H5T_STD_U64LE \"abundance\"",
             "128-bit little-endian integer 128-bit precision", "GROUP \"debloom\""}) {
        EXPECT_NE(std::string::npos, dump.find(expected)) << expected << "\n" << dump;
    }
    EXPECT_EQ(std::string::npos, dump.find("COMPRESSION"));
    // The attribute's value is dumped separately, because the header dump above is checked only
    // for its name and its variable-length string type.
    ASSERT_EQ(0, std::system("h5dump -a /metadata/properties g.h5 > attribute.txt 2>&1"));
    EXPECT_NE(std::string::npos, tyko::test::readFile("attribute.txt").find("\"<k>21</k>\""));
}

TEST(StorageHDF5, Properties) {
    TempDir dir(TempDir::Cwd);
    {
        system::LocalCounted<Storage> storage(openHDF5("g", true));
        auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
        // A property that was never set reads as an empty string, not as an error. The same result
        // therefore covers absent and empty properties.
        EXPECT_EQ("", solid.getProperty("properties"));
        solid.addProperty("properties", "first");
        solid.addProperty("properties", "<a>second</a>");  // replaces
        // The explicit length of 5 puts a zero byte inside the string. What comes back is "ab",
        // because the stored text ends at the first zero.
        solid.addProperty("cut", std::string("ab\0cd", 5));
        solid.addProperty("empty", "");
        EXPECT_EQ("<a>second</a>", solid.getProperty("properties"));

        // An attribute of another type is no string property.
        const hid_t file = static_cast<StorageHDF5Factory::StorageHDF5&>(*storage).getFileId();
        // The attribute is made with plain HDF5 calls on the storage's own file handle. That
        // handle belongs to the storage, so it is not closed below with the others.
        const hid_t dataset = H5Dopen2(file, "/zev/solid", H5P_DEFAULT);
        const hsize_t one[1] = {1};
        const hid_t space = H5Screate_simple(1, one, nullptr);
        const hid_t attribute = H5Acreate2(dataset, "number", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT);
        const int value = 7;
        H5Awrite(attribute, H5T_NATIVE_INT, &value);
        // The three handles opened here are closed before the block ends, so none of them is still
        // open when the storage gives up the file.
        H5Aclose(attribute);
        H5Sclose(space);
        H5Dclose(dataset);
    }
    // Reopening shows that the values come from the file and not from the objects that set them.
    system::LocalCounted<Storage> storage(openHDF5("g", false));
    auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
    EXPECT_EQ("<a>second</a>", solid.getProperty("properties"));
    EXPECT_EQ("ab", solid.getProperty("cut"));
    EXPECT_EQ("", solid.getProperty("empty"));
    EXPECT_EQ("", solid.getProperty("absent"));
    EXPECT_EQ("", solid.getProperty("number"));
}

TEST(StorageHDF5, BagRefusesSingleItemsAndCountsStayExact) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(openHDF5("g", true));
    auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
    try {
        // Items reach this back-end as a pointer and a count; the form for a single item throws.
        // What it throws is a plain string literal, so a handler for system::Exception would not
        // catch it.
        solid.insert(Count());
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ("BagHDF5::insert (1)", text);
    }
    try {
        // The vector form is refused in the same way, even with a second argument of 0, and its
        // text carries a different number.
        solid.insert(std::vector<Count>(3), 0);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ("BagHDF5::insert (2)", text);
    }
    // Neither refused call may have changed the count.
    EXPECT_EQ(0, solid.getNbItems());
}

TEST(StorageHDF5, GetItemsChecksTheCapacity) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(openHDF5("g", true));
    auto& bloom = storage->getGroup("debloom").getCollection<NativeInt8>("bloom");
    // 5000 bytes are more than one chunk of 4096, so a single getItems call has to gather two
    // chunks.
    std::vector<NativeInt8> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast wraps at 256, so item 255 holds 255 and item 256 holds 0 again.
        bytes[i] = NativeInt8(static_cast<std::uint8_t>(i));
    }
    bloom.insert(bytes.data(), bytes.size());

    std::vector<NativeInt8> out(5000);
    NativeInt8* buffer = out.data();
    // On success the call returns the buffer it was given.
    EXPECT_EQ(out.data(), bloom.getItems(buffer, out.size()));
    EXPECT_EQ(0, std::memcmp(bytes.data(), out.data(), bytes.size()));

    // A stored count other than the buffer's room is refused, both ways.
    std::vector<NativeInt8> small(4999);
    buffer = small.data();
    // The capacity must equal the stored count exactly: 4999 is too small for 5000 items, and 5001
    // is refused as well even though the items would fit.
    EXPECT_THROW(bloom.getItems(buffer, small.size()), system::Exception);
    std::vector<NativeInt8> large(5001);
    buffer = large.data();
    EXPECT_THROW(bloom.getItems(buffer, large.size()), system::Exception);
    // The form without a capacity cannot be checked.
    EXPECT_THROW(bloom.getItems(buffer), system::Exception);
}

TEST(StorageHDF5, IteratorSeesTheItemsOfItsCreationAndBagAppendsAfterOldItems) {
    TempDir dir(TempDir::Cwd);
    std::vector<LargeInt<3>> items;
    for (std::uint64_t i = 0; i < 8; ++i) {
        items.push_back(tyko::test::RecordItems<LargeInt<3>>::make(i));
    }
    {
        system::LocalCounted<Storage> storage(openHDF5("g", true));
        auto& cfp = storage->getGroup("debloom").getCollection<LargeInt<3>>("cfp");
        cfp.insert(items.data(), 3);
        // Made while the dataset holds 3 items, and used only after the other node has added 5
        // more.
        system::LocalCounted<tools::dp::Iterator<LargeInt<3>>> before(cfp.iterator());
        // A second node over the same dataset starts at its extent and appends.
        auto& again = storage->getGroup("debloom").getCollection<LargeInt<3>>("cfp");
        EXPECT_EQ(3, again.getNbItems());
        // Writing starts at position 3, the extent this node found, so the items land behind the
        // earlier ones instead of over them.
        again.insert(items.data() + 3, 5);
        EXPECT_EQ(8, again.getNbItems());
        std::size_t seen = 0;
        for (before->first(); !before->isDone(); before->next()) {
            EXPECT_TRUE(before->item() == items[seen]);
            ++seen;
        }
        // Only the first 3 of the 8 items are seen: the iterator's range was fixed when it was
        // created, not at first().
        EXPECT_EQ(3u, seen);
    }
    system::LocalCounted<Storage> storage(openHDF5("g", false));
    auto& cfp = storage->getGroup("debloom").getCollection<LargeInt<3>>("cfp");
    // This has to be an ASSERT: the loop below uses the iteration count as an index into the 8
    // expected items.
    ASSERT_EQ(8, cfp.getNbItems());
    system::LocalCounted<tools::dp::Iterator<LargeInt<3>>> it(cfp.iterator());
    std::size_t i = 0;
    for (it->first(); !it->isDone(); it->next(), ++i) {
        EXPECT_TRUE(it->item() == items[i]) << i;
    }
    EXPECT_EQ(8u, i);
}

TEST(StorageHDF5, BlocksOf4096) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(openHDF5("g", true));
    auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
    std::vector<Count> items(10000);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i] = tyko::test::RecordItems<Count>::make(i);
    }
    solid.insert(items.data(), items.size());

    // The iterator's reads, observed through a redirected item slot: a
    // block boundary is where the next item comes from a fresh read.
    auto* iterable = dynamic_cast<IterableHDF5<Count>*>(solid.iterable());
    ASSERT_NE(nullptr, iterable);
    std::vector<Count> block(4096);
    std::vector<std::uint64_t> reads;
    for (std::uint64_t start = 0; start < 10000; start += 4096) {
        // The last request is cut to what is left: at start 8192 that is 10000 - 8192 = 1808
        // items. The return value is the number of items read.
        reads.push_back(iterable->retrieveCache(block.data(), start, std::min<std::uint64_t>(4096, 10000 - start)));
        // The buffer is reused for each block, so its first item shows that the read began at the
        // requested start and replaced the earlier block.
        EXPECT_EQ(items[start].value, block[0].value);
    }
    EXPECT_EQ((std::vector<std::uint64_t>{4096, 4096, 1808}), reads);
    // Past the extent is an error, not stale data.
    EXPECT_THROW(iterable->retrieveCache(block.data(), 9000, 4096), system::Exception);
}

TEST(StorageHDF5, ConcurrentCachesLoseNothing) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(openHDF5("g", true));
    auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
    // Declared outside the block of the caches, which use it to the last, so it outlives them.
    system::LocalCounted<system::ISynchronizer> synchro(system::impl::System::thread().newSynchronizer());
    constexpr int THREADS = 4;
    constexpr std::uint64_t PER_THREAD = 20000;
    {
        // Serves as the pattern for the threads' caches: each thread copies it and fills its own
        // copy. The buffers hold 4096 items and pass them on to the one shared bag.
        tools::collections::impl::BagCache<Count> reference(solid.bag(), 4096, synchro.get());
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            // The thread number is captured by value because the loop changes it while threads
            // run. The reference cache is captured by reference, which holds because the threads
            // are joined before it goes out of scope.
            threads.emplace_back([&reference, t] {
                tools::collections::impl::BagCache<Count> cache(reference);
                for (std::uint64_t i = 0; i < PER_THREAD; ++i) {
                    // Each thread writes its own range of values: thread 2 at i = 5 writes 40005.
                    // Since 20000 is not a multiple of 4096, the last 3616 items of a thread reach
                    // the bag only when its cache ends.
                    cache.insert(Count(LargeInt<1>(t * PER_THREAD + i), 1));
                }
            });
        }
        // All threads have to finish before the block closes, since each of them copies the
        // reference cache when it starts.
        for (auto& thread : threads) {
            thread.join();
        }
    }
    // The count is read once every cache is gone. This must stay an ASSERT, because the check for
    // duplicates below proves completeness only together with the exact total of 80000.
    ASSERT_EQ(static_cast<std::int64_t>(THREADS * PER_THREAD), solid.getNbItems());
    std::vector<bool> seen(THREADS * PER_THREAD, false);
    system::LocalCounted<tools::dp::Iterator<Count>> it(solid.iterator());
    for (it->first(); !it->isDone(); it->next()) {
        const std::uint64_t value = it->item().value.getWord(0);
        // Keeps the index inside the vector. With 80000 items, none out of range and none
        // repeated, every value from 0 to 79999 must be present.
        ASSERT_LT(value, seen.size());
        EXPECT_FALSE(seen[value]);
        seen[value] = true;
    }
}

}  // namespace

namespace {

// Kept at namespace scope because HDF5 takes a plain function as its report, which cannot capture
// a local counter.
int reportsSeen = 0;
herr_t countReport(hid_t, void*) {
    ++reportsSeen;
    return 0;
}

}  // namespace

// The storage switches HDF5's error report off only while it calls HDF5:
// the caller's report is not called for the failures the storage turns into
// exceptions, and is in place again afterwards.
TEST(StorageHDF5, TheCallersErrorReportIsLeftAsItWas) {
    TempDir dir(TempDir::Cwd);
    H5E_auto2_t before = nullptr;
    void* beforeData = nullptr;
    // The report in force is saved first so that it can be put back at the end: the setting lasts
    // beyond this test and would affect later ones in the same process.
    H5Eget_auto2(H5E_DEFAULT, &before, &beforeData);
    H5Eset_auto2(H5E_DEFAULT, countReport, nullptr);
    reportsSeen = 0;

    tyko::test::writeFile("reads.h5", "not an HDF5 file\n");
    EXPECT_THROW(openHDF5("reads", false), system::Exception);
    writeMetadata("g", 21);
    {
        system::LocalCounted<Storage> storage(openHDF5("g", false));
        EXPECT_THROW(storage->getGroup("zev").getCollection<Count>("solid"), system::Exception);
    }
    // Two HDF5 failures happened above, the foreign file and the missing dataset, and neither may
    // have reached the caller's report.
    EXPECT_EQ(reportsSeen, 0);
    H5E_auto2_t now = nullptr;
    void* nowData = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &now, &nowData);
    EXPECT_EQ(now, &countReport);
    // And the report still works for the caller's own calls.
    EXPECT_LT(H5Fopen("missing.h5", H5F_ACC_RDONLY, H5P_DEFAULT), 0);
    EXPECT_GT(reportsSeen, 0);
    // The expectations before this do not leave the test when they fail, so the earlier report is
    // restored even then.
    H5Eset_auto2(H5E_DEFAULT, before, beforeData);
}

// close() is the checked end of a storage: a no-op for flat files, for an
// HDF5 file a refusal while a collection is still held elsewhere, and a file
// every reader can open once it succeeded.
TEST(StorageHDF5, CloseChecksTheEndOfTheFile) {
    TempDir dir(TempDir::Cwd);
    {
        system::LocalCounted<Storage> flat(StorageFactory(STORAGE_FILE).createStorage("flat", true, false));
        // There is no file to check in this mode, so the call just has to return without throwing.
        flat->close();
    }
    {
        system::LocalCounted<Storage> storage(openHDF5("g", true));
        auto& metadata = storage->getRoot().getCollection<NativeInt8>("metadata");
        // An additional reference to the collection. It keeps the dataset open when close() lets
        // go of the storage's own, which is what brings about the refusal. Declared after the
        // storage, it is released before the storage ends.
        system::LocalCounted<tools::collections::Collection<NativeInt8>> held(&metadata);
        try {
            storage->close();
            ADD_FAILURE() << "closed a file with a dataset held elsewhere";
        } catch (const system::Exception& e) {
            EXPECT_NE(std::string(e.getMessage()).find("still open"), std::string::npos) << e.getMessage();
        }
    }
    {
        // Starting "g" anew also shows that the refused close left nothing behind that blocks the
        // file once the holder and the storage were gone.
        system::LocalCounted<Storage> storage(openHDF5("g", true));
        NativeInt8 byte(27);
        storage->getRoot().getCollection<NativeInt8>("metadata").insert(&byte, 1);
        storage->close();
        // The file is read while the storage object still exists, so it was close() that finished
        // it and not the destructor.
        EXPECT_EQ(readMetadata("g"), 27);
    }
    {
        system::LocalCounted<Storage> reader(openHDF5("g", false));
        EXPECT_EQ(reader->getRoot().getCollection<NativeInt8>("metadata").getNbItems(), 1);
        // Closing works for a read-only storage too, and the load after this block finds the
        // stored byte unchanged.
        reader->close();
    }
    EXPECT_EQ(readMetadata("g"), 27);
}
