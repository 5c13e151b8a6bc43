// The storage tree, its partitions and the flat-file back-end: full ids,
// group lookup, mode refusals, file names, emptying, removal, partition
// caches.
#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/storage/impl/PartitionCache.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"
#include "tyko/tools/storage/impl/StorageFile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tyko::core;
using namespace tyko::core::tools::storage::impl;
using tools::math::LargeInt;
using tyko::test::fileExists;
using tyko::test::TempDir;

namespace {

using Value = LargeInt<1>;

// Existing files are not kept: the second argument asks for a new start. The caller has to hold
// the returned storage.
Storage* newStorage(StorageMode_e mode) { return StorageFactory(mode).createStorage("graph", true, false); }

TEST(StorageTree, FullIdsAndGroupLookupOnBothBackEnds) {
    for (StorageMode_e mode : {STORAGE_FILE, STORAGE_HDF5}) {
        TempDir dir(TempDir::Cwd);
        system::LocalCounted<Storage> storage(newStorage(mode));
        // The storage adds nothing to a path. The root group yields the first separator, and cells
        // below it append their own ids.
        EXPECT_EQ("", storage->getFullId('/'));
        Group& root = storage->getRoot();
        EXPECT_EQ("/", root.getFullId('/'));
        // An empty name means the root group itself, not a child without a name.
        EXPECT_EQ(&root, &storage->getGroup(""));
        Group& zev = root.getGroup("zev");
        EXPECT_EQ("/zev", zev.getFullId('/'));
        // Groups are looked up by id and made once, so asking again gives the same object, whether
        // through the root or through the storage.
        EXPECT_EQ(&zev, &root.getGroup("zev"));
        EXPECT_EQ(&zev, &storage->getGroup("zev"));
        auto& solid = zev.getCollection<Value>("solid");
        // Collections differ from groups here: each call makes a new node, even for the same name.
        // Code that wants one object has to keep the reference.
        EXPECT_NE(&solid, &zev.getCollection<Value>("solid"));
        // getRoot follows the parents up to the storage. A storage is its own root, and a null
        // cell gives null.
        EXPECT_EQ(storage.get(), tools::storage::ICell::getRoot(&solid));
        EXPECT_EQ(storage.get(), tools::storage::ICell::getRoot(storage.get()));
        EXPECT_EQ(nullptr, tools::storage::ICell::getRoot(nullptr));
        auto& parts = root.getPartition<Value>("parts", 4);
        EXPECT_EQ("/parts", parts.getFullId('/'));
        EXPECT_EQ("/parts/3", parts[3].getFullId('/'));
        // Deeper cells keep the whole path.
        EXPECT_EQ("/zev/sub", zev.getGroup("sub").getFullId('/'));
    }
}

TEST(StorageTree, UnknownModeIsRefusedWhenSomethingIsMade) {
    // 2 is neither of the two modes. The constructor accepts it, and the refusal comes only when
    // something is to be made.
    StorageFactory factory(static_cast<StorageMode_e>(2));
    try {
        factory.createStorage("x", false, false);
        FAIL();
    } catch (const system::Exception& e) {
        EXPECT_EQ("Unknown mode in StorageFactory::createStorage", e.getMessage());
    }
    // Built directly, because the factory above refuses to make such a storage. The constructor
    // does not fail; getRoot does, as the root group is made on demand.
    system::LocalCounted<Storage> storage(new Storage(static_cast<StorageMode_e>(2), "x", false));
    try {
        storage->getRoot();
        FAIL();
    } catch (const system::Exception& e) {
        EXPECT_EQ("Unknown mode in StorageFactory::createGroup", e.getMessage());
    }
    try {
        factory.createCollection<Value>(storage.get(), "c", nullptr);
        FAIL();
    } catch (const system::Exception& e) {
        EXPECT_EQ("Unknown mode in StorageFactory::createCollection", e.getMessage());
    }
    try {
        factory.createPartition<Value>(storage.get(), "p", 1);
        FAIL();
    } catch (const system::Exception& e) {
        EXPECT_EQ("Unknown mode in StorageFactory::createPartition", e.getMessage());
    }
    // A partition made directly with such a factory fails at its members.
    try {
        // The size of 1 matters: the exception comes from making the first member, hence the text
        // about createCollection.
        Partition<Value> partition(&factory, storage.get(), "p", 1);
        FAIL();
    } catch (const system::Exception& e) {
        EXPECT_EQ("Unknown mode in StorageFactory::createCollection", e.getMessage());
    }
}

TEST(StorageFile, FilesAreNamedAfterTheCollectionOnly) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(newStorage(STORAGE_FILE));
    auto& solid = storage->getGroup("zev").getCollection<Value>("solid");
    // The file exists as soon as the collection is made, before any insert. Its name is "tmp." and
    // the collection's id; neither the group nor the storage appears in it.
    EXPECT_TRUE(fileExists("tmp.solid"));
    EXPECT_FALSE(fileExists("graph"));
    EXPECT_FALSE(fileExists("tmp.zev"));
    const Value values[] = {Value(1), Value(2), Value(3)};
    solid.insert(values, 3);
    // The items have to be flushed before the count is taken, because the count follows the file.
    solid.flush();
    EXPECT_EQ(3, solid.getNbItems());
    // The same name in another group of another storage is the same file,
    // started afresh.
    system::LocalCounted<Storage> other(newStorage(STORAGE_FILE));
    auto& again = other->getGroup("graph").getCollection<Value>("solid");
    EXPECT_EQ(0, again.getNbItems());
    // The older collection reports 0 as well, although nobody touched it: its count comes from the
    // file that the second collection has just emptied.
    EXPECT_EQ(0, solid.getNbItems());
    // Flat files keep no properties.
    again.addProperty("k", "v");
    EXPECT_EQ("", again.getProperty("k"));
}

TEST(StorageFile, NamesMustBeOnePathComponent) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(newStorage(STORAGE_FILE));
    // Covers a step upwards, a subdirectory, an absolute path and the empty name. Since the id
    // becomes part of a file name, a separator in it would lead elsewhere.
    for (const char* name : {"../escape", "a/b", "/abs", ""}) {
        EXPECT_THROW(storage->getRoot().getCollection<Value>(name), system::Exception) << name;
    }
    EXPECT_FALSE(fileExists("tmp./abs"));
}

TEST(StorageFile, RemoveDeletesEveryFileBelowAndDestructionNone) {
    TempDir dir(TempDir::Cwd);
    {
        // The last argument sets autoRemove, and the storage ends with this block; the two files
        // must survive that.
        system::LocalCounted<Storage> storage(StorageFactory(STORAGE_FILE).createStorage("s", false, true));
        storage->getGroup("zev").getCollection<Value>("solid");
        storage->getRoot().getCollection<Value>("top");
    }
    // autoRemove means nothing to a flat-file storage.
    EXPECT_TRUE(fileExists("tmp.solid"));
    system::LocalCounted<Storage> storage(newStorage(STORAGE_FILE));
    auto& zev = storage->getGroup("zev");
    zev.getCollection<Value>("solid");
    // The second call makes another node over the same file. Removal then meets two nodes for one
    // file and has to cope when the second finds it already gone.
    zev.getCollection<Value>("solid");
    storage->getRoot().getCollection<Value>("top");
    // The members of a partition are named by their index alone, so their files are "tmp.0" and
    // "tmp.1". Removal has to go down through the partition to reach them.
    storage->getRoot().getPartition<Value>("parts", 2);
    storage->remove();
    for (const char* name : {"tmp.solid", "tmp.top", "tmp.0", "tmp.1"}) {
        EXPECT_FALSE(fileExists(name)) << name;
    }
    storage->remove();  // nothing left, nothing reported
}

// Emptied while its bag is open, a file is 0 bytes long and still there;
// one in the storage's directory is found; a name without a file is quiet.
TEST(StorageFile, EmptyFileTruncatesInPlace) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(StorageFactory(STORAGE_FILE).createStorage("partitions", false, false));
    // The directory may be set before it exists, but it has to be there when the partition below
    // creates its files.
    storage->setDirectory(dir.file("sub"));
    ASSERT_EQ(0, system::impl::System::file().mkdir(dir.file("sub"), 0755));
    auto& parts = storage->getRoot().getPartition<Value>("parts", 2);
    const Value values[] = {Value(1), Value(2), Value(3)};
    parts[1].insert(values, 3);
    parts[1].flush();
    ASSERT_EQ(3, parts[1].getNbItems());
    // "1" is the id of parts[1], so the file meant is "sub/tmp.1". The bag of that member is still
    // open at this point.
    StorageFileFactory::emptyFile(*storage, "1");
    EXPECT_EQ(0, parts[1].getNbItems());
    EXPECT_TRUE(fileExists(dir.file("sub/tmp.1")));
    // No member has this id. The call must neither fail nor create the file it was asked to empty.
    StorageFileFactory::emptyFile(*storage, "7");
    EXPECT_FALSE(fileExists(dir.file("sub/tmp.7")));
    storage->remove();
}

TEST(StorageHDF5Tree, RemoveOfAGroupLeavesTheFile) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(newStorage(STORAGE_HDF5));
    auto& cfp = storage->getGroup("debloom").getCollection<Value>("cfp");
    const Value values[] = {Value(7)};
    cfp.insert(values, 1);
    // Removing a group in HDF5 mode deletes nothing: the collection keeps its item and the file
    // stays. Only removing the storage itself deletes the file.
    storage->getGroup("debloom").remove();
    EXPECT_EQ(1, cfp.getNbItems());
    EXPECT_TRUE(fileExists("graph.h5"));
    storage->remove();
    EXPECT_FALSE(fileExists("graph.h5"));
}

TEST(Partition, TwelveFlatFilesAndTheirRemoval) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(StorageFactory(STORAGE_FILE).createStorage("partitions", false, false));
    auto& parts = storage->getRoot().getPartition<Value>("parts", 12);
    ASSERT_EQ(12u, parts.size());
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(fileExists("tmp." + std::to_string(i))) << i;
        EXPECT_EQ(std::to_string(i), parts[i].getId());
    }
    EXPECT_FALSE(fileExists("tmp.parts"));
    // Valid indexes are 0 to 11, so 12 is the first one refused.
    EXPECT_THROW(parts[12], system::Exception);
    // Like collections, partitions are made anew on each call. With a size of 0 this one has no
    // members, so it touches none of the twelve files.
    EXPECT_NE(&parts, &storage->getRoot().getPartition<Value>("parts", 0));
    parts.remove();
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_FALSE(fileExists("tmp." + std::to_string(i))) << i;
    }
}

TEST(Partition, HDF5MembersAreDatasetsOfThePartitionGroup) {
    TempDir dir(TempDir::Cwd);
    {
        system::LocalCounted<Storage> storage(newStorage(STORAGE_HDF5));
        auto& parts = storage->getRoot().getPartition<LargeInt<2>>("parts", 4);
        const LargeInt<2> values[] = {LargeInt<2>(5), LargeInt<2>(6)};
        parts[3].insert(values, 2);
        // As with a group, this leaves the datasets in the file, which the reopened storage below
        // relies on to find the two items.
        parts.remove();
    }
    system::LocalCounted<Storage> storage(StorageFactory(STORAGE_HDF5).createStorage("graph", false, false));
    // The number of members is passed in again on loading, here the same 4 as when the file was
    // written.
    auto& parts = storage->getRoot().getPartition<LargeInt<2>>("parts", 4);
    EXPECT_EQ(2, parts[3].getNbItems());
    // Members that received no items were stored as well and open as empty datasets.
    EXPECT_EQ(0, parts[0].getNbItems());
}

TEST(PartitionCache, CopiesShareTheBagsNeverTheBuffers) {
    TempDir dir(TempDir::Cwd);
    system::LocalCounted<Storage> storage(newStorage(STORAGE_FILE));
    auto& parts = storage->getRoot().getPartition<Value>("parts", 3);
    {
        PartitionCache<Value> reference(parts, 4096);
        ASSERT_EQ(3u, reference.size());
        for (std::uint64_t i = 0; i < 30; ++i) {
            // The 30 items are dealt out in turn, 10 to each member. That is far below the
            // capacity of 4096, so they stay in the buffers.
            reference[i % 3].insert(Value(i));
        }
        // Made while the reference still holds 10 unwritten items per member. If the copy took
        // those over, they would be written twice and each member would end with 22 items.
        PartitionCache<Value> copy(reference);
        for (std::uint64_t i = 30; i < 36; ++i) {
            copy[i % 3].insert(Value(i));
        }
        // Nothing is written before a flush or the caches' end.
        EXPECT_EQ(0, parts[0].getNbItems());
    }
    // Both caches ended with the block above and wrote what they held: 10 items per member from
    // the reference and 2 from the copy make 12.
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(12, parts[p].getNbItems()) << p;
    }
}

}  // namespace
