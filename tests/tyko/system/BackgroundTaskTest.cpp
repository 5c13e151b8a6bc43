/*
 * Checks on which thread a BackgroundTask runs its work and where the work's failure goes. With a
 * thread available, wait() rethrows the failure once, while destruction without wait() only joins.
 * The case with no thread runs in a child process, so the address space cap does not outlast it.
 */
#include "tyko/system/impl/BackgroundTask.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "support/AddressSpace.hpp"
#include "support/Sanitizers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using tyko::core::system::Exception;
using tyko::core::system::IThread;
using tyko::core::system::impl::BackgroundTask;
using tyko::core::system::impl::System;

TEST(BackgroundTask, RunsBesideTheCallerAndReportsItsFailureOnce) {
    const IThread::Id caller = System::thread().getThreadSelf();
    // Starts as the caller's id, so the check below also fails if the work never ran.
    IThread::Id worker = caller;
    {
        BackgroundTask task([&] { worker = System::thread().getThreadSelf(); });
        task.wait();
        EXPECT_NE(worker, caller);
    }
    BackgroundTask failing([] { throw Exception("disk full"); });
    try {
        failing.wait();
        FAIL() << "the work's failure was not thrown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "disk full");
    }
    EXPECT_NO_THROW(failing.wait());
}

TEST(BackgroundTask, DestroyedWithoutWaitJoinsAndDropsTheFailure) {
    // Outlives the task, so it can be read once the destructor has joined.
    std::atomic<bool> done{false};
    {
        BackgroundTask task([&] {
            done = true;
            throw Exception("not reported: the caller is unwinding");
        });
    }
    EXPECT_TRUE(done.load());
}

#if !defined(TYKO_TEST_ASAN)
namespace {

// In a child process whose address space leaves no room for a thread's
// stack: the work runs in wait(), on the caller, and its failure is thrown.
void runWithoutThread() {
    if (!tyko::test::capAddressSpace(1u << 20)) {
        std::exit(2);
    }
    const IThread::Id caller = System::thread().getThreadSelf();
    // 0 means not run yet; any other value before wait() exits with 3.
    IThread::Id worker = 0;
    BackgroundTask task([&] {
        worker = System::thread().getThreadSelf();
        throw Exception("failed");
    });
    if (worker != 0) {
        std::exit(3);
    }
    try {
        task.wait();
    } catch (const Exception&) {
        std::exit(worker == caller ? 0 : 4);
    }
    std::exit(5);
}

}  // namespace
#endif

TEST(BackgroundTask, WithoutAThreadRunsInWait) {
#if defined(TYKO_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    // Codes other than 0 tell what went wrong: 2 no cap, 3 work run before wait(), 4 wrong thread,
    // 5 nothing thrown.
    EXPECT_EXIT(runWithoutThread(), testing::ExitedWithCode(0), "");
#endif
}
