// Both dispatchers: batches, counting of commands, units, locks, and
// exceptions leaving commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/designpattern/impl/SerialDispatcher.hpp"
#include "tyko/tools/designpattern/impl/SynchronizerNull.hpp"

namespace dp = tyko::core::tools::dp;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::core::system::impl::System;

namespace {

// Shared record of what the commands of one test did.
struct Journal {
    // Atomic because the commands of a threaded batch count themselves from several threads at
    // once.
    std::atomic<int> executed{0};
    // Raised in the command's destructor, so it shows when the last reference went: it stays 0 as
    // long as a test still holds its commands.
    std::atomic<int> destroyed{0};
};

// Keeps a reference to the journal and writes to it even while being destroyed, so the journal
// must outlive every command. The tests declare it before the holders for that reason.
class RecordingCommand : public dp::ICommand, public tyko::core::system::SmartPointer {
public:
    RecordingCommand(Journal& journal, std::string name, bool fails = false)
        : journal(journal), name(std::move(name)), fails(fails) {}
    ~RecordingCommand() override { journal.destroyed.fetch_add(1); }

    // Counts and notes the thread before it may throw, so a failing command still shows up as
    // executed and with a thread id.
    void execute() override {
        journal.executed.fetch_add(1);
        thread = System::thread().getThreadSelf();
        if (fails) {
            throw Exception("%s failed", name.c_str());
        }
    }

    Journal& journal;
    std::string name;
    bool fails;
    // Stays 0 until the command has run. It is a plain field written by the executing thread, so
    // read it only after the dispatch has returned or the thread was joined.
    tyko::core::system::IThread::Id thread = 0;
};

// Returns raw pointers on which no reference is held yet: a caller that wants to look at the
// commands after the dispatch has to wrap them first. The default `failing` of -1 matches no
// index, so no command throws.
std::vector<dp::ICommand*> batch(Journal& journal, int size, int failing = -1) {
    std::vector<dp::ICommand*> commands;
    for (int i = 0; i < size; ++i) {
        commands.push_back(new RecordingCommand(journal, "c" + std::to_string(i), i == failing));
    }
    return commands;
}

// Appends to a shared vector without a lock, so it suits only commands that never run at the same
// time: a serial batch, or a single threaded command followed by the post command.
class OrderCommand : public dp::ICommand, public tyko::core::system::SmartPointer {
public:
    OrderCommand(std::vector<std::string>& order, std::string name) : order(order), name(std::move(name)) {}
    void execute() override { order.push_back(name); }
    std::vector<std::string>& order;
    std::string name;
};

}  // namespace

TEST(Dispatcher, UnitsDefaultToTheCoreCount) {
    EXPECT_EQ(dp::impl::Dispatcher(0).getExecutionUnitsNumber(), System::info().getNbCores());
    EXPECT_EQ(dp::impl::Dispatcher(3).getExecutionUnitsNumber(), 3u);
    EXPECT_EQ(dp::impl::SerialDispatcher().getExecutionUnitsNumber(), 1u);
}

TEST(Dispatcher, OneThreadPerCommandAndCommandsReleased) {
    Journal journal;
    std::vector<dp::ICommand*> commands = batch(journal, 10);
    // Takes a reference on each command before the dispatch, which would otherwise destroy them.
    // It is filled before the null is appended, so the loop below can dereference all ten holders.
    std::vector<LocalCounted<dp::ICommand>> held(commands.begin(), commands.end());
    commands.push_back(nullptr);  // a thread that does nothing
    dp::impl::Dispatcher dispatcher(3);
    dispatcher.dispatchCommands(commands);

    EXPECT_EQ(journal.executed.load(), 10);
    std::set<tyko::core::system::IThread::Id> threads;
    for (auto& command : held) {
        threads.insert(static_cast<RecordingCommand*>(command.get())->thread);
    }
    // Ten ids from a dispatcher of 3 units: the number of units does not limit the threads of a
    // batch.
    EXPECT_EQ(threads.size(), 10u);
    EXPECT_EQ(threads.count(System::thread().getThreadSelf()), 0u);
    EXPECT_EQ(journal.destroyed.load(), 0);
    held.clear();
    EXPECT_EQ(journal.destroyed.load(), 10);

    // Commands handed over with a count of 0 are destroyed once they ran.
    Journal fresh;
    std::vector<dp::ICommand*> unowned = batch(fresh, 4);
    dispatcher.dispatchCommands(unowned);
    EXPECT_EQ(fresh.executed.load(), 4);
    EXPECT_EQ(fresh.destroyed.load(), 4);
}

TEST(Dispatcher, HeldBatchOutlivesTheDispatch) {
    // Each dispatcher runs every held command once, post last; the holders,
    // typed as the commands, still reach them afterwards, also when the last
    // command failed.
    LocalCounted<dp::IDispatcher> dispatchers[] = {LocalCounted<dp::IDispatcher>(new dp::impl::Dispatcher(3)),
                                                   LocalCounted<dp::IDispatcher>(new dp::impl::SerialDispatcher())};
    for (const auto& dispatcher : dispatchers) {
        // With -1 no command fails. 2 is the last of the three commands, so the serial dispatcher,
        // which stops at the first exception, has run all of them as well and both dispatchers can
        // expect 3 executed.
        for (const int failing : {-1, 2}) {
            Journal journal;
            std::vector<LocalCounted<RecordingCommand>> held;
            for (int i = 0; i < 3; ++i) {
                held.emplace_back(new RecordingCommand(journal, "c" + std::to_string(i), i == failing));
            }
            std::vector<std::string> order;
            if (failing < 0) {
                dp::dispatchHeld(*dispatcher, held, new OrderCommand(order, "post"));
                EXPECT_EQ(order, std::vector<std::string>{"post"});
            } else {
                EXPECT_THROW(dp::dispatchHeld(*dispatcher, held), Exception);
            }
            EXPECT_EQ(journal.executed.load(), 3);
            EXPECT_EQ(journal.destroyed.load(), 0);
            for (const auto& command : held) {
                EXPECT_NE(command->thread, tyko::core::system::IThread::Id{0}) << command->name;
            }
            held.clear();
            EXPECT_EQ(journal.destroyed.load(), 3);
        }
    }
}

TEST(Dispatcher, SerialRunsInOrderSkipsNullAndRunsPostLast) {
    std::vector<std::string> order;
    // The null sits between two commands to show that the batch goes on after it.
    std::vector<dp::ICommand*> commands{new OrderCommand(order, "a"), nullptr, new OrderCommand(order, "b")};
    dp::impl::SerialDispatcher dispatcher;
    dispatcher.dispatchCommands(commands, new OrderCommand(order, "post"));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "post"}));

    std::vector<dp::ICommand*> empty;
    EXPECT_NO_THROW(dispatcher.dispatchCommands(empty));
    EXPECT_NO_THROW(dp::impl::Dispatcher(2).dispatchCommands(empty));
}

TEST(Dispatcher, ThreadedRunsPostAfterTheBatch) {
    std::vector<std::string> order;
    // One command only, as two would append to `order` from two threads at once.
    std::vector<dp::ICommand*> commands{new OrderCommand(order, "a")};
    dp::impl::Dispatcher(2).dispatchCommands(commands, new OrderCommand(order, "post"));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "post"}));
}

TEST(Dispatcher, WorkerExceptionReachesCallerAfterAllEnded) {
    Journal journal;
    std::vector<dp::ICommand*> commands = batch(journal, 8, 5);
    try {
        dp::impl::Dispatcher(4).dispatchCommands(commands);
        // Records the failure without leaving the test, so the counts below are still checked.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The text is built from the name of the command at index 5, so it is the worker's own
        // exception that arrives, message included.
        EXPECT_STREQ(e.getMessageText(), "c5 failed");
    }
    // The seven other commands run to their end despite the failure, and the failing one counted
    // itself before it threw.
    EXPECT_EQ(journal.executed.load(), 8);
    EXPECT_EQ(journal.destroyed.load(), 8);
}

TEST(Dispatcher, SerialExceptionStopsTheBatchAndReleasesEveryCommand) {
    Journal journal;
    std::vector<dp::ICommand*> commands = batch(journal, 5, 1);
    EXPECT_THROW(dp::impl::SerialDispatcher().dispatchCommands(commands, new RecordingCommand(journal, "post")),
                 Exception);
    // c0 runs and c1 throws, which makes 2; c2 to c4 and the post command never start.
    EXPECT_EQ(journal.executed.load(), 2);
    // The five commands of the batch and the post command, whether they ran or not.
    EXPECT_EQ(journal.destroyed.load(), 6);
}

TEST(Dispatcher, LocksOfEachKind) {
    LocalCounted<tyko::core::system::ISynchronizer> null(dp::impl::SerialDispatcher().newSynchro());
    ASSERT_NE(dynamic_cast<dp::impl::SynchronizerNull*>(null.get()), nullptr);
    null->lock();
    null->lock();  // does not block
    null->unlock();
    null->unlock();

    LocalCounted<tyko::core::system::ISynchronizer> real(dp::impl::Dispatcher(2).newSynchro());
    EXPECT_EQ(dynamic_cast<dp::impl::SynchronizerNull*>(real.get()), nullptr);
    real->lock();
    real->unlock();
}

TEST(Dispatcher, NewThreadRunsOneCommandOnAThreadOfItsOwn) {
    dp::impl::Dispatcher dispatcher(2);
    // A held command: run once on the new thread, released by it afterwards.
    Journal journal;
    LocalCounted<RecordingCommand> held(new RecordingCommand(journal, "held"));
    LocalCounted<tyko::core::system::IThread> thread(dispatcher.newThread(held.get()));
    // The join has to come before the checks: the new thread writes the command's `thread` field
    // without a lock.
    thread->join();
    EXPECT_EQ(journal.executed.load(), 1);
    EXPECT_EQ(held->thread, thread->getId());
    EXPECT_NE(held->thread, System::thread().getThreadSelf());
    EXPECT_EQ(journal.destroyed.load(), 0);

    // A command handed over with a count of 0 is destroyed once it ran; a
    // null command gives a thread that does nothing.
    Journal unowned;
    LocalCounted<tyko::core::system::IThread> second(dispatcher.newThread(new RecordingCommand(unowned, "free")));
    LocalCounted<tyko::core::system::IThread> idle(dispatcher.newThread(nullptr));
    second->join();
    idle->join();
    EXPECT_EQ(unowned.executed.load(), 1);
    // `second` still holds the thread object here, so the command was released by the end of the
    // join and not along with that object.
    EXPECT_EQ(unowned.destroyed.load(), 1);
}
