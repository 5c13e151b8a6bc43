// The writer thread of a bag filled by many workers: every item arrives,
// the bag sees whole buffers but for the last append, and a failure of the
// bag is thrown once however many workers hand buffers over.
#include "support/TempDir.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/collections/impl/BagWriter.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tyko::core;
using tools::collections::impl::BagWriter;

namespace {

// Keeps what it is given and the size of each append; fails from its
// `failAt`th append on (0: never), or sleeps in each.
class AppendLog : public tools::collections::Bag<std::uint64_t>, public system::SmartPointer {
public:
    void insert(const std::uint64_t&) override { ADD_FAILURE() << "item by item"; }
    void insert(const std::uint64_t* items, std::size_t n) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++appends;
        if (failAt != 0 && appends >= failAt) {
            throw system::Exception("disk full");
        }
        std::this_thread::sleep_for(pause);
        sizes.push_back(n);
        stored.insert(stored.end(), items, items + n);
    }
    void flush() override {}

    std::mutex mutex;
    std::size_t failAt = 0;
    std::size_t appends = 0;
    std::chrono::microseconds pause{0};
    std::vector<std::size_t> sizes;
    std::vector<std::uint64_t> stored;
};

// Runs `workers` threads, each inserting `perWorker` distinct items from
// `first` on into a cache of its own and flushing it; returns the failures
// they caught.
template <typename T>
int fill(BagWriter<T>& writer, int workers, std::uint64_t perWorker, std::uint64_t first = 0) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            system::LocalCounted<tools::collections::Bag<T>> cache(writer.cache());
            try {
                for (std::uint64_t i = 0; i < perWorker; ++i) {
                    cache->insert(T(first + static_cast<std::uint64_t>(w) * perWorker + i));
                }
                cache->flush();
            } catch (const system::Exception& e) {
                EXPECT_STREQ(e.getMessageText(), "disk full");
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failures;
}

}  // namespace

// Two rounds of workers with a drain between them: the drain stores all of
// the first round, and every append ends at a whole number of buffers but
// the drain's and the last.
TEST(BagWriter, EveryItemArrivesInWholeBuffersButTheLast) {
    struct Case {
        std::size_t bufferItems;
        std::size_t maxQueued;
        int workers;
        std::uint64_t perWorker;
    };
    // No item, fewer than a buffer per worker, exact buffers, many buffers
    // through a queue of one, partial ends that fill several buffers.
    for (const Case c : {Case{4, 1, 1, 0}, Case{4, 2, 3, 1}, Case{4, 2, 4, 8}, Case{4, 1, 8, 201},
                         Case{1000, 4, 6, 333}, Case{64, 3, 5, 64 * 7 + 63}}) {
        const std::string label = std::to_string(c.bufferItems) + " items, " + std::to_string(c.workers) +
                                  " workers of " + std::to_string(c.perWorker);
        system::LocalCounted<AppendLog> log(new AppendLog);
        log->pause = std::chrono::microseconds(c.maxQueued == 1 ? 10 : 0);
        BagWriter<std::uint64_t> writer(log.get(), c.bufferItems, c.maxQueued);
        const std::uint64_t round = c.perWorker * static_cast<std::uint64_t>(c.workers);
        EXPECT_EQ(fill(writer, c.workers, c.perWorker), 0) << label;
        writer.drain();
        EXPECT_EQ(log->stored.size(), round) << label;
        const std::size_t drained = log->sizes.size();
        EXPECT_EQ(fill(writer, c.workers, c.perWorker, round), 0) << label;
        writer.close();
        std::sort(log->stored.begin(), log->stored.end());
        ASSERT_EQ(log->stored.size(), 2 * round) << label;
        for (std::uint64_t i = 0; i < 2 * round; ++i) {
            ASSERT_EQ(log->stored[i], i) << label;
        }
        std::size_t end = 0;
        for (std::size_t a = 0; a < log->sizes.size(); ++a) {
            EXPECT_GT(log->sizes[a], 0u) << label << ", append " << a;
            end += log->sizes[a];
            if (a + 1 != drained && a + 1 != log->sizes.size()) {
                EXPECT_EQ(end % c.bufferItems, 0u) << label << ", append " << a;
            }
        }
    }
}

// A bag that fails is reported once: to one worker's hand-over, or to
// close() when no hand-over came after the failure; nothing is appended
// after it, and no worker waits forever.
TEST(BagWriter, AFailedAppendIsThrownOnce) {
    struct Case {
        std::size_t failAt;
        int workers;
        std::uint64_t perWorker;
    };
    // The first append, a later one, the last one (the gathered rest at
    // close: 5 workers of 10 items in buffers of 16 make 3 full appends).
    for (const Case c : {Case{1, 8, 1000}, Case{5, 8, 1000}, Case{4, 5, 10}}) {
        const std::string label = "append " + std::to_string(c.failAt) + " of " + std::to_string(c.workers) +
                                  " workers";
        system::LocalCounted<AppendLog> log(new AppendLog);
        log->failAt = c.failAt;
        BagWriter<std::uint64_t> writer(log.get(), 16, 2);
        int failures = fill(writer, c.workers, c.perWorker);
        try {
            writer.close();
        } catch (const system::Exception& e) {
            EXPECT_STREQ(e.getMessageText(), "disk full") << label;
            ++failures;
        }
        EXPECT_EQ(failures, 1) << label;
        EXPECT_EQ(log->appends, c.failAt) << label;
        EXPECT_NO_THROW(writer.close()) << label;
    }
}

// A writer dropped while buffers wait (an exception left the counting)
// stops after the append in progress.
TEST(BagWriter, DestroyedUnclosedItStopsWithoutWritingTheQueue) {
    system::LocalCounted<AppendLog> log(new AppendLog);
    log->pause = std::chrono::milliseconds(5);
    {
        // 20 buffers, of which 16 may wait.
        BagWriter<std::uint64_t> writer(log.get(), 4, 16);
        EXPECT_EQ(fill(writer, 2, 40), 0);
    }
    EXPECT_LT(log->appends, 20u);
}

// Into an HDF5 collection, with buffers smaller and larger than its chunks
// (4096 items): the stored records are those inserted, as a multiset.
TEST(BagWriter, FillsAnHDF5CollectionFromSeveralWorkers) {
    using Count = kmer::impl::Kmer<32>::Count;
    tyko::test::TempDir dir(tyko::test::TempDir::Cwd);
    for (const std::size_t bufferItems : {std::size_t{1000}, std::size_t{4096}, std::size_t{16384}}) {
        const std::string name = "w" + std::to_string(bufferItems);
        const int workers = 5;
        const std::uint64_t perWorker = 9000;
        {
            tools::storage::impl::StorageFactory factory(tools::storage::impl::STORAGE_HDF5);
            system::LocalCounted<tools::storage::impl::Storage> storage(factory.createStorage(name, true, false));
            auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
            BagWriter<Count> writer(solid.bag(), bufferItems, 4);
            std::vector<std::thread> threads;
            for (int w = 0; w < workers; ++w) {
                threads.emplace_back([&, w] {
                    system::LocalCounted<tools::collections::Bag<Count>> cache(writer.cache());
                    for (std::uint64_t i = 0; i < perWorker; ++i) {
                        const std::uint64_t value = static_cast<std::uint64_t>(w) * perWorker + i;
                        cache->insert(Count(tools::math::LargeInt<1>(value), static_cast<std::uint16_t>(value % 7 + 1)));
                    }
                    cache->flush();
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            writer.close();
            solid.bag()->flush();
        }
        tools::storage::impl::StorageFactory factory(tools::storage::impl::STORAGE_HDF5);
        system::LocalCounted<tools::storage::impl::Storage> storage(factory.createStorage(name, false, false));
        auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
        const std::uint64_t total = perWorker * workers;
        ASSERT_EQ(static_cast<std::uint64_t>(solid.getNbItems()), total) << bufferItems;
        std::vector<Count> back(total);
        Count* buffer = back.data();
        solid.getItems(buffer, back.size());
        std::sort(back.begin(), back.end());
        for (std::uint64_t i = 0; i < total; ++i) {
            ASSERT_EQ(back[i].value.getWord(0), i) << bufferItems;
            ASSERT_EQ(back[i].abundance, i % 7 + 1) << bufferItems;
        }
    }
}
