// Per-thread objects: one copy of the reference per thread of the running
// dispatch, merged afterwards; a thread outside any group gets a copy of the
// reference that foreach also sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tyko/system/impl/ThreadObject.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/designpattern/impl/SerialDispatcher.hpp"

namespace dp = tyko::core::tools::dp;
using tyko::core::system::impl::ThreadObject;

namespace {

// Adds 1 to its thread's counter `times` times; notes whether every call
// returned the same object.
class CountingCommand : public dp::ICommand, public tyko::core::system::SmartPointer {
public:
    CountingCommand(ThreadObject<std::uint64_t>& counter, int times, bool& sameObject)
        : counter(counter), times(times), sameObject(sameObject) {}
    void execute() override {
        std::uint64_t* first = &counter();
        for (int i = 0; i < times; ++i) {
            std::uint64_t& mine = counter();
            if (&mine != first) {
                sameObject = false;
            }
            mine += 1;
        }
    }
    ThreadObject<std::uint64_t>& counter;
    int times;
    bool& sameObject;
};

void runCounting(dp::IDispatcher& dispatcher, ThreadObject<std::uint64_t>& counter, int nbCommands, bool& same) {
    std::vector<dp::ICommand*> commands;
    for (int i = 0; i < nbCommands; ++i) {
        commands.push_back(new CountingCommand(counter, 1000, same));
    }
    dispatcher.dispatchCommands(commands);
}

std::vector<std::uint64_t> copiesOf(ThreadObject<std::uint64_t>& counter) {
    std::vector<std::uint64_t> values;
    counter.foreach([&](std::uint64_t& value) { values.push_back(value); });
    return values;
}

}  // namespace

TEST(ThreadObject, OneCopyPerWorkerSummedAfterTheDispatch) {
    ThreadObject<std::uint64_t> counter(0);
    bool same = true;
    dp::impl::Dispatcher dispatcher(4);
    runCounting(dispatcher, counter, 4, same);
    EXPECT_TRUE(same);
    const std::vector<std::uint64_t> copies = copiesOf(counter);
    ASSERT_EQ(copies.size(), 4u);
    for (std::uint64_t value : copies) {
        EXPECT_EQ(value, 1000u);
    }
}

TEST(ThreadObject, CopiesStartFromTheReference) {
    ThreadObject<std::uint64_t> counter(7);
    bool same = true;
    dp::impl::Dispatcher dispatcher(3);
    runCounting(dispatcher, counter, 3, same);
    EXPECT_EQ(copiesOf(counter), (std::vector<std::uint64_t>{1007, 1007, 1007}));
}

TEST(ThreadObject, OutsideAGroupGetsAKeptCopyOfTheReference) {
    ThreadObject<std::uint64_t> counter(7);
    testing::internal::CaptureStdout();
    counter() += 1;
    counter() += 1;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ThreadObject::operator()  CAN'T HAPPEN......\n");
    // The writes are not lost: foreach sees the main thread's copy.
    EXPECT_EQ(copiesOf(counter), (std::vector<std::uint64_t>{9}));

    // A serial dispatch runs on the calling thread, which has that copy.
    ThreadObject<std::uint64_t> serial(0);
    bool same = true;
    dp::impl::SerialDispatcher dispatcher;
    testing::internal::CaptureStdout();
    runCounting(dispatcher, serial, 2, same);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(copiesOf(serial), (std::vector<std::uint64_t>{2000}));
}

TEST(ThreadObject, RememberedCopiesBelongToTheirObject) {
    testing::internal::CaptureStdout();
    // Objects made one after the other in the same place: each call finds
    // the copy of the object it is made on, never one of a destroyed object.
    for (std::uint64_t i = 0; i < 3; ++i) {
        ThreadObject<std::uint64_t> counter(10 * i);
        counter() += 1;
        EXPECT_EQ(counter(), 10 * i + 1);
    }
    // Two objects used in turn by one thread, and other threads of their own.
    ThreadObject<std::uint64_t> first(100), second(200);
    for (int i = 0; i < 3; ++i) {
        first() += 1;
        second() += 2;
    }
    std::thread other([&] {
        first() += 5;
        second() += 5;
    });
    other.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first(), 103u);
    EXPECT_EQ(second(), 206u);
    std::vector<std::uint64_t> firstCopies = copiesOf(first), secondCopies = copiesOf(second);
    std::sort(firstCopies.begin(), firstCopies.end());
    std::sort(secondCopies.begin(), secondCopies.end());
    EXPECT_EQ(firstCopies, (std::vector<std::uint64_t>{103, 105}));
    EXPECT_EQ(secondCopies, (std::vector<std::uint64_t>{205, 206}));
}

TEST(ThreadObject, UseBeforeTheDispatchDoesNotHideTheWorkers) {
    ThreadObject<std::uint64_t> counter(0);
    testing::internal::CaptureStdout();
    counter() += 5;
    testing::internal::GetCapturedStdout();
    bool same = true;
    dp::impl::Dispatcher dispatcher(4);
    runCounting(dispatcher, counter, 4, same);
    std::uint64_t total = 0;
    const std::vector<std::uint64_t> copies = copiesOf(counter);
    for (std::uint64_t value : copies) {
        total += value;
    }
    EXPECT_EQ(copies.size(), 5u);
    EXPECT_EQ(total, 4005u);
}

TEST(ThreadObject, ForeachOnAnUnusedObjectAndEmptyFunction) {
    ThreadObject<std::uint64_t> counter(0);
    EXPECT_TRUE(copiesOf(counter).empty());
    EXPECT_THROW(counter.foreach(std::function<void(std::uint64_t&)>()), std::bad_function_call);
}

namespace {

// Counts its copies; a slow copy keeps the first worker making the group's
// copies while the others reach the lock.
struct SlowCopy {
    explicit SlowCopy(std::atomic<int>& copies) : copies(&copies) {}
    SlowCopy(const SlowCopy& other) : copies(other.copies) {
        copies->fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SlowCopy& operator=(const SlowCopy&) = default;
    std::atomic<int>* copies;
};

class TouchCommand : public dp::ICommand, public tyko::core::system::SmartPointer {
public:
    explicit TouchCommand(ThreadObject<SlowCopy>& object) : object(object) {}
    void execute() override { object(); }
    ThreadObject<SlowCopy>& object;
};

}  // namespace

TEST(ThreadObject, WorkersWaitingForTheCopiesMakeNoCopyOfTheirOwn) {
    std::atomic<int> copies{0};
    ThreadObject<SlowCopy> object{SlowCopy(copies)};
    copies = 0;
    std::vector<dp::ICommand*> commands;
    for (int i = 0; i < 6; ++i) {
        commands.push_back(new TouchCommand(object));
    }
    dp::impl::Dispatcher dispatcher(6);
    dispatcher.dispatchCommands(commands);
    EXPECT_EQ(copies.load(), 6);
}
