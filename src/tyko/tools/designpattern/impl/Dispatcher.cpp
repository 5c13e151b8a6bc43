#include "tyko/tools/designpattern/impl/Dispatcher.hpp"

#include <cstdio>

#include "tyko/system/System.hpp"
#include "tyko/system/impl/ThreadGroup.hpp"
#include "tyko/tools/misc/impl/TimeInfo.hpp"

namespace tyko::core::tools::dp::impl {

using system::impl::System;
using system::impl::ThreadGroup;

namespace {

// Ends a thread group on every way out of a dispatch.
class GroupHolder {
public:
    GroupHolder() : group(ThreadGroup::create()) {}
    ~GroupHolder() { ThreadGroup::destroy(group); }
    GroupHolder(const GroupHolder&) = delete;
    GroupHolder& operator=(const GroupHolder&) = delete;

    system::IThreadGroup* operator->() const { return group; }

private:
    system::IThreadGroup* group;
};

void* asArgument(ICommand* command) { return static_cast<void*>(command); }

}  // namespace

Dispatcher::Dispatcher(std::uint64_t nbUnits) : nbUnits(nbUnits != 0 ? nbUnits : System::info().getNbCores()) {}

std::uint64_t Dispatcher::dispatchCommands(std::vector<ICommand*>& commands, ICommand* post) {
    misc::impl::TimeInfo timeInfo;
    FirstFailure failure;
    {
        misc::impl::LocalTimeInfo section(timeInfo, "compute");
        // Referenced up front, so that the commands a failed thread creation
        // keeps from running are still released.
        std::vector<system::LocalCounted<ICommand>> pending(commands.begin(), commands.end());
        system::LocalCounted<ICommand> postCommand(post);
        {
            GroupHolder group;
            for (auto& command : pending) {
                auto* wrapper = new CommandStartSynchro(command.get(), group->getSynchro(), &failure);
                try {
                    group->add(&Dispatcher::mainloop, asArgument(wrapper));
                } catch (...) {
                    // No thread took the wrapper.
                    wrapper->use();
                    wrapper->forget();
                    throw;
                }
                // From now on the wrapper's thread owns the command.
                command = nullptr;
            }
            group->start();
        }
        failure.rethrowIfAny();
        if (postCommand) {
            postCommand->execute();
        }
    }
    return timeInfo.getEntryByKey("compute");
}

system::ISynchronizer* Dispatcher::newSynchro() { return System::thread().newSynchronizer(); }

void* Dispatcher::mainloop(void* argument) {
    if (argument == nullptr) {
        return nullptr;
    }
    auto* command = static_cast<ICommand*>(argument);
    system::LocalCounted<ICommand> hold(command);
    try {
        command->execute();
    } catch (...) {
        // An exception must not leave a thread (that would end the process);
        // commands run by dispatchCommands record theirs in their wrapper.
        std::fputs("Dispatcher: a command failed on a worker thread\n", stderr);
    }
    return nullptr;
}

system::IThread* Dispatcher::newThread(ICommand* command) {
    return System::thread().newThread(&Dispatcher::mainloop, asArgument(command));
}

void FirstFailure::record(std::exception_ptr exception) {
    bool expected = false;
    if (failed.compare_exchange_strong(expected, true)) {
        first = exception;
    }
}

void FirstFailure::rethrowIfAny() const {
    if (first) {
        std::rethrow_exception(first);
    }
}

CommandStartSynchro::CommandStartSynchro(ICommand* command, system::ISynchronizer* synchro, FirstFailure* failure)
    : synchro(synchro), failure(failure) {
    system::setCounted(this->command, command);
}

CommandStartSynchro::~CommandStartSynchro() { system::setCounted(command, static_cast<ICommand*>(nullptr)); }

void CommandStartSynchro::execute() {
    if (command == nullptr || synchro == nullptr) {
        return;
    }
    // Waits until the dispatcher releases the whole batch.
    { system::LocalSynchronizer start(synchro); }
    if (failure == nullptr) {
        command->execute();
        return;
    }
    try {
        command->execute();
    } catch (...) {
        failure->record(std::current_exception());
    }
}

}  // namespace tyko::core::tools::dp::impl
