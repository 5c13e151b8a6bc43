#include "tyko/system/System.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/ThreadGroup.hpp"
#include "support/AddressSpace.hpp"
#include "support/Sanitizers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace tyko::core::system;
using tyko::core::system::impl::System;
using tyko::core::system::impl::ThreadGroup;

namespace {

// What one worker sees; the group of the worker is filled in by the worker.
struct Worker {
    IThreadGroup* group = nullptr;
    std::atomic<int>* started = nullptr;
    IThread::Id self = 0;
    IThreadGroup* found = nullptr;
    bool ended = false;
};

// The worker protocol of a dispatch: wait for the group's release, then work.
void* run(void* argument) {
    auto* w = static_cast<Worker*>(argument);
    w->group->getSynchro()->lock();
    w->group->getSynchro()->unlock();
    w->started->fetch_add(1);
    w->self = System::thread().getThreadSelf();
    w->found = ThreadGroup::find(w->self);
    w->ended = true;
    return nullptr;
}

// A new group whose threads run the worker protocol, held back until start().
IThreadGroup* groupOf(std::vector<Worker>& workers, std::atomic<int>& started) {
    IThreadGroup* group = ThreadGroup::create();
    for (Worker& w : workers) {
        w.group = group;
        w.started = &started;
        group->add(run, &w);
    }
    return group;
}

}  // namespace

TEST(ThreadGroup, ThreadsStartTogetherAndAreJoined) {
    std::atomic<int> started{0};
    std::vector<Worker> workers(3);
    IThreadGroup* group = groupOf(workers, started);
    // The group's lock is held: no worker may pass it, however long we wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(started.load(), 0);
    group->start();
    EXPECT_EQ(started.load(), 3);

    std::vector<IThread::Id> ids;
    group->foreach([&](IThread* t) { ids.push_back(t->getId()); });
    ASSERT_EQ(ids.size(), 3u);
    for (std::size_t i = 0; i < workers.size(); ++i) {
        EXPECT_TRUE(workers[i].ended);
        EXPECT_EQ(ids[i], workers[i].self) << "foreach follows the order of add";
        EXPECT_EQ(workers[i].found, group);
    }
    EXPECT_EQ(ThreadGroup::find(System::thread().getThreadSelf()), nullptr);
    EXPECT_THROW(group->foreach(std::function<void(IThread*)>()), std::bad_function_call);
    ThreadGroup::destroy(group);
}

TEST(ThreadGroup, FindTellsLiveGroupsApart) {
    std::atomic<int> started{0};
    Worker first, second;
    IThreadGroup* a = ThreadGroup::create();
    IThreadGroup* b = ThreadGroup::create();
    first.group = a;
    second.group = b;
    first.started = second.started = &started;
    a->add(run, &first);
    b->add(run, &second);
    b->start();
    a->start();
    EXPECT_EQ(first.found, a);
    EXPECT_EQ(second.found, b);
    EXPECT_EQ(ThreadGroup::find(second.self), b);
    ThreadGroup::destroy(b);
    EXPECT_EQ(ThreadGroup::find(second.self), nullptr);
    ThreadGroup::destroy(b);  // no longer listed: nothing happens
    EXPECT_EQ(ThreadGroup::find(first.self), a);
    ThreadGroup::destroy(a);
}

TEST(ThreadGroup, DestroyBeforeStartReleasesAndJoins) {
    std::atomic<int> started{0};
    std::vector<Worker> workers(2);
    IThreadGroup* group = groupOf(workers, started);
    ThreadGroup::destroy(group);
    EXPECT_EQ(started.load(), 2);
}

#if !defined(TYKO_TEST_ASAN)
namespace {

// In a child process: adds threads to a group until the system refuses one
// (address space capped so that thread stacks run out), then checks that the
// refusal came as an exception after every started thread was released and joined.
void addUntilRefused() {
    std::atomic<int> started{0};
    std::vector<Worker> workers(200);
    IThreadGroup* group = ThreadGroup::create();
    if (!tyko::test::capAddressSpace(32u << 20)) {
        std::exit(2);
    }
    int added = 0;
    try {
        for (Worker& w : workers) {
            w.group = group;
            w.started = &started;
            group->add(run, &w);
            ++added;
        }
    } catch (const Exception& e) {
        const bool textOk = e.getMessage().rfind("unable to create thread (", 0) == 0;
        std::exit(textOk && started.load() == added ? 0 : 3);
    }
    std::exit(4);
}

}  // namespace
#endif

TEST(ThreadGroup, RefusedThreadReleasesJoinsAndThrows) {
#if defined(TYKO_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
#else
    EXPECT_EXIT(addUntilRefused(), testing::ExitedWithCode(0), "");
#endif
}

TEST(Synchronizer, ExcludesConcurrentHolders) {
    LocalCounted<ISynchronizer> synchro(System::thread().newSynchronizer());
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            LocalSynchronizer hold(synchro.get());
            ++counter;
        }
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(counter, 60000);
}

TEST(ThreadFactory, ThreadRunsItsFunctionAndJoins) {
    int value = 0;
    auto set = [](void* p) -> void* {
        *static_cast<int*>(p) = 42;
        return nullptr;
    };
    LocalCounted<IThread> thread(System::thread().newThread(set, &value));
    thread->join();
    EXPECT_EQ(value, 42);
    EXPECT_NE(thread->getId(), System::thread().getThreadSelf());
}

TEST(ThreadGroup, DispatchesFromSeveralThreadsAtOnce) {
    // Several threads querying one graph each run dispatches of their own:
    // the list of live groups changes from all of them while workers search it.
    std::atomic<int> started{0};
    std::atomic<int> wrongGroup{0};
    auto dispatchMany = [&]() {
        for (int round = 0; round < 100; ++round) {
            std::vector<Worker> workers(2);
            IThreadGroup* group = groupOf(workers, started);
            group->start();
            for (const Worker& w : workers) {
                if (w.found != group) {
                    wrongGroup.fetch_add(1);
                }
            }
            ThreadGroup::destroy(group);
        }
    };
    std::vector<std::thread> dispatchers;
    for (int i = 0; i < 3; ++i) {
        dispatchers.emplace_back(dispatchMany);
    }
    for (std::thread& t : dispatchers) {
        t.join();
    }
    EXPECT_EQ(started.load(), 600);
    EXPECT_EQ(wrongGroup.load(), 0);
}
