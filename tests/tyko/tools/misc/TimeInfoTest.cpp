// Timing sections on a manual clock: accumulation, export in seconds, the
// 32-bit wrap, and the scope guard.
#include <gtest/gtest.h>

#include "ManualClock.hpp"
#include "PropertiesRecords.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/misc/impl/TimeInfo.hpp"

using tyko::core::system::LocalCounted;
using tyko::core::tools::misc::IProperties;
using tyko::core::tools::misc::impl::LocalTimeInfo;
using tyko::core::tools::misc::impl::TimeInfo;
using tyko::test::ManualClock;
using tyko::test::Records;

TEST(TimeInfo, PairsAccumulatePerSection) {
    // Starting away from zero would expose a section that added raw stamps instead of differences.
    ManualClock clock(10000);
    TimeInfo info(clock);
    info.start("a");
    clock.now += 250;
    info.stop("a");
    clock.now += 1000;
    info.start("a");
    clock.now += 100;
    info.stop("a");
    // 250 + 100; the 1000 that pass between the pairs belong to no section.
    EXPECT_EQ(info.getEntryByKey("a"), 350u);
    EXPECT_EQ(info.getEntryByKey("never"), 0u);

    // A stop without a start adds nothing.
    info.stop("b");
    EXPECT_EQ(info.getEntryByKey("b"), 0u);
    // Neither the unmatched stop nor the lookups of unknown names create an entry.
    EXPECT_EQ(info.getEntries().size(), 1u);
}

TEST(TimeInfo, ElapsedTimeSurvivesTheWrapOfThe32BitStamp) {
    // As a 32-bit stamp the stop time wraps to 50. Unsigned subtraction wraps as well, so 50 -
    // (2^32 - 100) still gives 150.
    ManualClock clock((1ull << 32) - 100);
    TimeInfo info(clock);
    info.start("s");
    clock.now += 150;
    info.stop("s");
    EXPECT_EQ(info.getEntryByKey("s"), 150u);
}

TEST(TimeInfo, PropertiesInSecondsInNameOrder) {
    ManualClock clock;
    TimeInfo info(clock);
    // "L" is timed before "C", so the export below shows name order rather than start order.
    for (const auto& [name, ms] : {std::pair<const char*, int>{"L", 1500}, {"C", 2250}}) {
        info.start(name);
        clock.now += ms;
        info.stop(name);
    }
    LocalCounted<IProperties> properties(info.getProperties("R"));
    // The root carries the sum, 1.500 + 2.250, and its sections sit one depth below.
    EXPECT_EQ(tyko::test::recordsOf(*properties), (Records{{0, "R", "3.750"}, {1, "C", "2.250"}, {1, "L", "1.500"}}));

    TimeInfo empty(clock);
    LocalCounted<IProperties> none(empty.getProperties("R"));
    EXPECT_EQ(tyko::test::recordsOf(*none), (Records{{0, "R", "0.000"}}));
}

TEST(TimeInfo, LocalTimeInfoStopsOnException) {
    ManualClock clock;
    TimeInfo info(clock);
    try {
        // Unwinding destroys the guard before the handler runs, and that destruction stops the
        // section.
        LocalTimeInfo section(info, "work");
        clock.now += 42;
        throw tyko::core::system::Exception("stop");
    } catch (const tyko::core::system::Exception&) {
    }
    EXPECT_EQ(info.getEntryByKey("work"), 42u);
}
