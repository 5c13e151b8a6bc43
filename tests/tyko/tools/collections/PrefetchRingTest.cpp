#include "tyko/tools/collections/impl/PrefetchRing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using tyko::core::tools::collections::impl::PrefetchRing;

namespace {

constexpr std::size_t depth = 8;
constexpr std::size_t lag = PrefetchRing<int, depth>::lag;

// Records the order of the stages and checks, at each call, how far behind
// the newest slot each stage runs.
struct Recorder {
    struct Log {
        int started = 0, advanced = 0, finished = 0;
    };
    std::vector<Log> logs;
    std::vector<int> finishOrder;
    int newest = -1;
    bool draining = false;

    void start(int& slot) {
        EXPECT_EQ(slot, newest + 1);
        newest = slot;
        ++logs[static_cast<std::size_t>(slot)].started;
    }
    void advance(const int& slot) {
        Log& log = logs[static_cast<std::size_t>(slot)];
        EXPECT_EQ(log.started, 1);
        EXPECT_EQ(log.finished, 0);
        if (!draining) {
            EXPECT_EQ(newest - slot, static_cast<int>(lag)) << "slot " << slot;
        }
        ++log.advanced;
    }
    void finish(const int& slot) {
        Log& log = logs[static_cast<std::size_t>(slot)];
        EXPECT_EQ(log.advanced, 1) << "slot " << slot << " finished before it was advanced";
        if (!draining) {
            // Finished as the slot `depth` places later enters, not earlier.
            EXPECT_EQ(newest + 1 - slot, static_cast<int>(depth)) << "slot " << slot;
        }
        ++log.finished;
        finishOrder.push_back(slot);
    }
};

TEST(PrefetchRing, EverySlotPassesEachStageOnceAndFinishesInOrder) {
    // Lengths on both sides of the lag and of the depth, and several turns.
    for (const int n : {0, 1, static_cast<int>(lag) - 1, static_cast<int>(lag), static_cast<int>(lag) + 1,
                        static_cast<int>(depth) - 1, static_cast<int>(depth), static_cast<int>(depth) + 1, 3 * static_cast<int>(depth) + 5}) {
        PrefetchRing<int, depth> ring;
        Recorder recorder;
        // The same ring twice: a drained ring starts afresh.
        for (int round = 0; round < 2; ++round) {
            recorder.logs.assign(static_cast<std::size_t>(n), {});
            recorder.finishOrder.clear();
            recorder.newest = -1;
            recorder.draining = false;
            for (int i = 0; i < n; ++i) {
                ring.push(i, recorder);
                // Never more than `depth` slots started and not finished.
                EXPECT_LE(recorder.newest + 1 - static_cast<int>(recorder.finishOrder.size()), static_cast<int>(depth));
            }
            recorder.draining = true;
            ring.drain(recorder);
            ASSERT_EQ(recorder.finishOrder.size(), static_cast<std::size_t>(n)) << "n " << n;
            for (int i = 0; i < n; ++i) {
                const Recorder::Log& log = recorder.logs[static_cast<std::size_t>(i)];
                EXPECT_EQ(log.started, 1) << "n " << n << ", slot " << i;
                EXPECT_EQ(log.advanced, 1) << "n " << n << ", slot " << i;
                EXPECT_EQ(log.finished, 1) << "n " << n << ", slot " << i;
                EXPECT_EQ(recorder.finishOrder[static_cast<std::size_t>(i)], i);
            }
        }
    }
}

}  // namespace
