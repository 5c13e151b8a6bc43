// Raw record files: BagFile, IterableFile/IteratorFile and CollectionFile.
#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/DeferredFailure.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/math/LargeInt.hpp"
#include "tyko/tools/storage/impl/CollectionFile.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace tyko::core;
using namespace tyko::core::tools::collections::impl;
using tools::math::LargeInt;
using tyko::test::TempDir;

namespace {

using Value = LargeInt<1>;

// Calls first() itself, so each call walks from the start whatever state the iterator was in. Only
// word 0 is kept: for wider values the result shows the number and order of records, not their
// upper words.
template <typename T>
std::vector<std::uint64_t> words(tools::dp::Iterator<T>& it) {
    std::vector<std::uint64_t> out;
    for (it.first(); !it.isDone(); it.next()) {
        out.push_back(it.item().getWord(0));
    }
    return out;
}

// The file holds 10001 records, one more than the 10000 given to IterableFile, so a walk that
// stopped after 10000 would lose the value 10000 checked at the end.
TEST(FileCollection, BlocksPartialRecordsAndRestarts) {
    TempDir dir(TempDir::Cwd);
    {
        // The bag lives in its own block because nothing here calls flush(): the records are sure
        // to be in the file only once the bag is destroyed.
        system::LocalCounted<BagFile<Value>> bag(new BagFile<Value>("records"));
        std::vector<Value> values;
        for (std::uint64_t i = 0; i < 10001; ++i) {
            values.push_back(Value(i));
        }
        bag->insert(values, 0);  // count 0: the whole vector
    }
    system::LocalCounted<IterableFile<Value>> iterable(new IterableFile<Value>("records", 10000));
    EXPECT_EQ(10001, iterable->getNbItems());
    system::LocalCounted<tools::dp::Iterator<Value>> it(iterable->iterator());
    EXPECT_TRUE(it->isDone()) << "done before first()";
    const auto all = words(*it);
    // ASSERT rather than EXPECT, since back() on an empty vector is undefined.
    ASSERT_EQ(10001u, all.size());
    EXPECT_EQ(10000u, all.back());
    EXPECT_EQ(all, words(*it)) << "first() after the end starts again";

    // A trailing partial record is never delivered.
    tyko::test::writeFile("partial", std::string(25, '\1'));
    system::LocalCounted<IterableFile<LargeInt<3>>> partial(new IterableFile<LargeInt<3>>("partial", 10));
    // A LargeInt<3> takes 24 bytes, so 25 bytes make one whole record and one stray byte.
    EXPECT_EQ(1, partial->getNbItems());
    system::LocalCounted<tools::dp::Iterator<LargeInt<3>>> pit(partial->iterator());
    EXPECT_EQ(1u, words(*pit).size());

    // An absent file counts as 0 items, and making the iterable and its iterator succeeds too.
    // Only first() reports it.
    system::LocalCounted<IterableFile<Value>> missing(new IterableFile<Value>("missing", 10));
    EXPECT_EQ(0, missing->getNbItems());
    system::LocalCounted<tools::dp::Iterator<Value>> mit(missing->iterator());
    EXPECT_THROW(mit->first(), system::Exception);
}

// A rewriting bag keeps the file's inode (and so its pages) and, once
// flushed or gone, leaves exactly the records it wrote: fewer, as many or more
// than were there, none, or in a file that was not there.
TEST(FileCollection, ARewritingBagLeavesOnlyItsRecords) {
    TempDir dir(TempDir::Cwd);
    // Gives 0 when the path does not exist, which is the case before the bag opens if `before` is
    // 0.
    const auto inode = [](const char* path) {
        struct stat st {};
        return ::stat(path, &st) == 0 ? st.st_ino : 0;
    };
    for (const std::uint64_t before : {0, 1000}) {
        for (const std::uint64_t after : {0, 10, 1000, 1500}) {
            for (const bool flushed : {true, false}) {
                SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after) + (flushed ? " flushed" : ""));
                // Drops the file of the previous round, so that `before` alone decides what the
                // new bag finds. On the first round there is nothing to remove and the result is
                // ignored.
                std::remove("records");
                if (before != 0) {
                    BagFile<Value> bag("records");
                    for (std::uint64_t i = 0; i < before; ++i) {
                        bag.insert(Value(i));
                    }
                }
                const auto first = inode("records");
                {
                    BagFile<Value> bag("records", BagFile<Value>::REWRITE);
                    for (std::uint64_t i = 0; i < after; ++i) {
                        // The old record at position i was i and the new one is 7i + 1, which
                        // never match, so a record left from the first bag cannot pass for a new
                        // one.
                        bag.insert(Value(7 * i + 1));
                    }
                    // Checked while the bag is still open: with 1000 records before and 10 after,
                    // flush() alone must already have cut the file to 10. Without it, the cut is
                    // left to the bag's destruction.
                    if (flushed) {
                        bag.flush();
                        IterableFile<Value> iterable("records", 100);
                        EXPECT_EQ(iterable.getNbItems(), static_cast<std::int64_t>(after));
                    }
                }
                if (before != 0) {
                    EXPECT_EQ(inode("records"), first);
                }
                // first() throws on an absent file, so the case of 0 then 0 also needs the bag to
                // have created an empty one.
                IteratorFile<Value> it("records", 100);
                std::vector<std::uint64_t> expected;
                for (std::uint64_t i = 0; i < after; ++i) {
                    expected.push_back(7 * i + 1);
                }
                EXPECT_EQ(words(it), expected);
            }
        }
    }
}

// The counting empties and removes its partition files before their bags
// go: the bag's last cut finds the file gone from its path, which is no
// failure.
TEST(FileCollection, ARewritingBagOfAFileRemovedOnPurposeFailsNothing) {
    TempDir dir(TempDir::Cwd);
    {
        BagFile<Value> bag("records");
        bag.insert(std::vector<Value>(1000, Value(3)), 0);
    }
    // Created before the rewriting bag and read after it is gone, so that it covers the bag's
    // destructor, whose failure could not reach the test as an ordinary exception.
    const system::impl::DeferredFailure work;
    {
        BagFile<Value> bag("records", BagFile<Value>::REWRITE);
        bag.insert(Value(1));
        bag.flush();
        ASSERT_EQ(::truncate("records", 0), 0);
        std::remove("records");
    }
    EXPECT_EQ(work.first(), "");
    // The bag's end must not bring the file back either.
    EXPECT_FALSE(system::impl::System::file().doesExist("records"));
}

TEST(FileCollection, BlockReadsDeliverEveryWholeRecordOnce) {
    TempDir dir(TempDir::Cwd);
    {
        BagFile<Value> bag("records");
        for (std::uint64_t i = 0; i < 100; ++i) {
            bag.insert(Value(i));
        }
    }
    // Blocks of one record, of a divisor of the count, of neither, of the
    // whole file and of more than it.
    for (const std::size_t block : {std::size_t{1}, std::size_t{25}, std::size_t{30}, std::size_t{100},
                                    std::size_t{1000}}) {
        // The 7 given here matches none of the block sizes passed to read(), and no first() is
        // needed before reading.
        IteratorFile<Value> it("records", 7);
        std::vector<Value> buffer(block);
        std::vector<std::uint64_t> read;
        // Only 0 means the end. A short block does not: 100 records in blocks of 30 may come as
        // 30, 30, 30 and 10.
        for (std::size_t n; (n = it.read(buffer.data(), block)) != 0;) {
            EXPECT_LE(n, block);
            for (std::size_t i = 0; i < n; ++i) {
                read.push_back(buffer[i].getWord(0));
            }
        }
        ASSERT_EQ(read.size(), 100u) << block;
        for (std::uint64_t i = 0; i < 100; ++i) {
            EXPECT_EQ(read[i], i) << block;
        }
        EXPECT_EQ(it.read(buffer.data(), block), 0u) << "the end stays the end";
    }

    tyko::test::writeFile("empty", "");
    tyko::test::writeFile("partial", std::string(25, '\1'));
    LargeInt<3> records[2];
    EXPECT_EQ(IteratorFile<LargeInt<3>>("empty", 10).read(records, 2), 0u);
    EXPECT_EQ(IteratorFile<LargeInt<3>>("partial", 10).read(records, 2), 1u) << "no partial record";

    // A failed read is no end of the records.
    ASSERT_EQ(0, ::mkdir("directory", 0700));
    Value value;
    // The iterator is built inside the macro, so a throw from its constructor would satisfy this
    // as well as one from read().
    EXPECT_THROW(IteratorFile<Value>("directory", 10).read(&value, 1), system::Exception);
}

TEST(FileCollection, FlushMakesItemsVisibleAndConstructionEmpties) {
    TempDir dir(TempDir::Cwd);
    // These 24 bytes would read as three one-word records, so a count of 0 shows that the
    // constructor emptied the file.
    tyko::test::writeFile("tmp.c", "old content of 24 bytes.");
    system::LocalCounted<tools::storage::impl::CollectionFile<Value>> collection(
        new tools::storage::impl::CollectionFile<Value>("tmp.c", 10000));
    EXPECT_EQ(0, collection->getNbItems());
    const std::vector<Value> values = {Value(4), Value(5), Value(6)};
    // A non-zero count takes only that many from the front: 4 and 5 go in, 6 does not.
    collection->insert(values, 2);
    collection->insert(Value(9));
    collection->flush();
    EXPECT_EQ(3, collection->getNbItems());
    system::LocalCounted<tools::dp::Iterator<Value>> it(collection->iterator());
    EXPECT_EQ((std::vector<std::uint64_t>{4, 5, 9}), words(*it));
    // What is thrown is a plain string, not a system::Exception, so a handler for the latter would
    // miss it.
    try {
        Value* buffer = nullptr;
        collection->getItems(buffer);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ("Iterable::getItems... SHOULD NOT BE HERE...", text);
    }
    // After remove() the collection behaves like an iterable over an absent file: 0 items, and an
    // iterator that throws at first().
    collection->remove();
    EXPECT_EQ(0, collection->getNbItems());
    system::LocalCounted<tools::dp::Iterator<Value>> gone(collection->iterator());
    EXPECT_THROW(gone->first(), system::Exception);
}

// A directory opens for reading but every read fails (EISDIR): such a failure
// must not pass for the end of the records.
TEST(FileCollection, AReadErrorFailsInsteadOfEndingTheWalk) {
    TempDir dir(TempDir::Cwd);
    ASSERT_EQ(0, ::mkdir("records", 0700));
    // Building the iterable and the iterator on a directory must not throw, as both stand outside
    // the try block. The failure is expected from first().
    system::LocalCounted<IterableFile<Value>> iterable(new IterableFile<Value>("records", 10));
    system::LocalCounted<tools::dp::Iterator<Value>> it(iterable->iterator());
    try {
        it->first();
        FAIL() << "a failed read ended the walk quietly";
    } catch (const system::Exception& e) {
        EXPECT_NE(std::string(e.getMessageText()).find("IteratorFile records: read failed"), std::string::npos)
            << e.getMessageText();
    }
}

// A file-size limit stands in for a full disk.
TEST(FileCollection, AFullDiskFailsInsteadOfDroppingRecords) {
    TempDir dir(TempDir::Cwd);
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the bag can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool failed = false;
    {
        system::LocalCounted<BagFile<Value>> bag(new BagFile<Value>("full"));
        // 100000 records of 8 bytes are 800000 bytes, far beyond the 4096 allowed.
        std::vector<Value> values(100000);
        try {
            bag->insert(values.data(), values.size());
            // Buffering decides whether insert() or flush() meets the limit first, so either may
            // throw.
            bag->flush();
        } catch (const system::Exception&) {
            // The outcome is only noted here and checked after the limit and the signal handler
            // are restored, since both apply to the whole process. The bag is destroyed while the
            // limit still holds, so its destructor has to cope with the full file too.
            failed = true;
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
}

}  // namespace
