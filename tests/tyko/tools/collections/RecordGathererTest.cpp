// The gathering of records from several workers: all of them within the
// room, none past it, and "none selected" told apart from "dropped".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KmerValues.hpp"
#include "tyko/tools/collections/impl/RecordGatherer.hpp"

using tyko::core::tools::collections::impl::RecordGatherer;

namespace {

// Each of `workers` threads keeps `perWorker` distinct values, then hands
// over what it holds.
RecordGatherer<std::uint64_t>::Records gather(std::uint64_t room, unsigned workers, std::uint64_t perWorker) {
    RecordGatherer<std::uint64_t> gatherer(room);
    tyko::test::onThreads(workers, [&gatherer, perWorker](std::size_t w) {
        std::vector<std::uint64_t> held;
        for (std::uint64_t i = 0; i < perWorker; ++i) {
            gatherer.keep(w * perWorker + i, held);
        }
        gatherer.add(held);
    });
    return gatherer.take();
}

}  // namespace

TEST(RecordGatherer, KeepsAllWithinTheRoomAndNonePastIt) {
    struct Case {
        std::uint64_t room;
        unsigned workers;
        std::uint64_t perWorker;
        bool gathered;
    };
    const Case cases[] = {
        {40000, 4, 10000, true},   // exactly the room, over several hand-overs each
        {39999, 4, 10000, false},  // one record past it
        {100, 1, 0, true},         // none selected: a gathering of no records
        {0, 2, 0, false},          // no room at all
        {0, 1, 1, false},
    };
    for (const Case& c : cases) {
        auto records = gather(c.room, c.workers, c.perWorker);
        const std::uint64_t expected = c.workers * c.perWorker;
        if (!c.gathered) {
            EXPECT_EQ(records.items, nullptr) << "room " << c.room;
            EXPECT_EQ(records.size, 0u) << "room " << c.room;
            continue;
        }
        ASSERT_NE(records.items, nullptr) << "room " << c.room;
        ASSERT_EQ(records.size, expected) << "room " << c.room;
        std::uint64_t* const values = records.items.get();
        std::sort(values, values + records.size);
        for (std::uint64_t i = 0; i < expected; ++i) {
            ASSERT_EQ(values[i], i) << "room " << c.room;
        }
    }
}
