// Output bytes of the dash bar and the timed line (on a manual clock), the
// listeners announced with no work, and the forwarding listeners.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ManualClock.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/misc/impl/Progress.hpp"
#include "tyko/tools/misc/impl/ProgressProxy.hpp"
#include "tyko/tools/misc/impl/ProgressTimer.hpp"

using tyko::core::system::ISynchronizer;
using tyko::core::system::LocalCounted;
using tyko::core::system::impl::System;
using tyko::core::tools::misc::impl::Progress;
using tyko::core::tools::misc::impl::ProgressProxy;
using tyko::core::tools::misc::impl::ProgressSynchro;
using tyko::core::tools::misc::impl::ProgressTimer;
using tyko::test::ManualClock;

namespace {

std::string header(const std::string& label) { return "| " + label + std::string(101 - label.size(), ' ') + " |\n"; }

std::string dashes(std::size_t n) { return std::string(n, '-'); }

// "\r[label]  <percent>  %     elapsed: ..." as the timed line writes it.
const char* const kTimedLine30s =
    "\r[x]  1      %     elapsed:      0 min 30    sec      estimated remaining:     49 min 30    sec ";

}  // namespace

TEST(Progress, DashBarBytes) {
    std::ostringstream os;
    Progress progress(200, "x", os);
    progress.init();
    EXPECT_EQ(os.str(), header("x") + "[");
    progress.inc(1);
    progress.inc(0);
    EXPECT_EQ(os.str(), header("x") + "[");
    progress.inc(1);
    EXPECT_EQ(os.str(), header("x") + "[-");
    progress.set(2);  // not above what is done: nothing
    EXPECT_EQ(os.str(), header("x") + "[-");
    progress.finish();
    EXPECT_EQ(os.str(), header("x") + "[" + dashes(100) + "]\n");
}

TEST(Progress, LabelsAndMessages) {
    std::ostringstream os;
    Progress progress(100, nullptr, os);
    progress.init();
    EXPECT_EQ(os.str(), header("?") + "[");

    // A message draws one more dash and is cut to 255 characters.
    progress.setMessage("%s", std::string(300, 'm').c_str());
    EXPECT_EQ(os.str(), header("?") + "[-");
    std::ostringstream again;
    Progress relabelled(100, "old", again);
    relabelled.setMessage("%s", std::string(300, 'm').c_str());
    relabelled.init();
    // The header buffer itself holds 255 characters.
    EXPECT_EQ(again.str(), "-" + ("| " + std::string(253, 'm')) + "[");
}

TEST(Progress, FarMoreWorkThanAnnouncedDrawsOneBarAndReturns) {
    // Steps of 0.01 units: subtracting one step from 2^62 units changes
    // nothing, so a loop drawing step by step would never end.
    std::ostringstream os;
    Progress progress(1, "x", os);
    progress.init();
    progress.inc(std::uint64_t{1} << 62);
    EXPECT_EQ(os.str(), header("x") + "[" + dashes(100));
    progress.finish();
    EXPECT_EQ(os.str(), header("x") + "[" + dashes(100) + "]\n");
}

TEST(Progress, NothingAnnouncedDrawsNoStepAndReturns) {
    std::ostringstream os;
    Progress progress(0, "empty", os);
    progress.init();
    progress.inc(5);
    progress.finish();
    EXPECT_EQ(os.str(), header("empty") + "[]\n");
}

TEST(ProgressTimer, TimedLineBytes) {
    ManualClock clock(1000);
    std::ostringstream os;
    ProgressTimer timer(200, "x", os, clock);
    timer.init();
    EXPECT_EQ(os.str(), "");  // no header
    clock.now += 30000;
    timer.inc(2);
    EXPECT_EQ(os.str(), kTimedLine30s);
}

TEST(ProgressTimer, SilentWithoutWorkOrWithoutElapsedTime) {
    ManualClock clock(1000);
    std::ostringstream os;
    ProgressTimer idle(200, "x", os, clock);
    idle.init();
    clock.now += 5000;
    idle.setMessage("x");  // nothing done yet
    ProgressTimer instant(200, "x", os, clock);
    instant.init();
    instant.inc(2);  // less than a millisecond after init
    EXPECT_EQ(os.str(), "");
}

TEST(ProgressTimer, MoreDoneThanAnnouncedShowsNoRemainingTime) {
    ManualClock clock(0);
    std::ostringstream os;
    ProgressTimer timer(100, "x", os, clock);
    timer.init();
    clock.now = 90000;
    timer.inc(150);
    const std::string line = "\r[x]  150    %     elapsed:      1 min 30    sec      estimated remaining:      0 min 0     sec ";
    ASSERT_GE(os.str().size(), line.size());
    EXPECT_EQ(os.str().substr(os.str().size() - line.size()), line);
    os.str("");
    timer.finish();
    EXPECT_EQ(os.str(), "\n");
}

TEST(ProgressTimer, NothingAnnouncedShowsAHundredPercent) {
    ManualClock clock(0);
    std::ostringstream os;
    ProgressTimer timer(0, "x", os, clock);
    timer.init();
    clock.now = 2000;
    timer.inc(3);
    EXPECT_EQ(os.str(), "");
    timer.setMessage("y");
    EXPECT_EQ(os.str(), "\r[y]  100    %     elapsed:      0 min 2     sec      estimated remaining:      0 min 0     sec ");
    timer.finish();
}

TEST(ProgressProxy, ForwardsAndPassesMessagesAsPlainLabels) {
    std::ostringstream os;
    Progress target(100, "x", os);
    ProgressProxy proxy(&target);
    // Formatted once by the proxy; "%s" must reach the target as text.
    proxy.setMessage("%d%%s", 5);
    proxy.init();
    proxy.inc(1);
    proxy.set(2);
    proxy.finish();
    EXPECT_EQ(os.str(), "-" + header("5%s") + "[" + dashes(100) + "]\n");
}

TEST(ProgressSynchro, ConcurrentIncrementsAllArrive) {
    struct Sum : tyko::core::tools::dp::IteratorListener {
        void inc(std::uint64_t n) override { total += n; }  // unsynchronised on purpose
        std::uint64_t total = 0;
    } sum;
    LocalCounted<ISynchronizer> lock(System::thread().newSynchronizer());
    ProgressSynchro shared(&sum, lock.get());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, t] {
            // Each thread reports through its own copy, as per-worker functors do.
            ProgressSynchro mine(shared);
            for (int i = 0; i < 10000; ++i) {
                mine.inc(static_cast<std::uint64_t>(t + 1));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sum.total, 10000u * (1 + 2 + 3 + 4));
}
