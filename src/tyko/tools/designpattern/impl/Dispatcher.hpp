// Runs each command of a batch on a thread of its own. The threads of a batch
// form one thread group: they are created held back, released together once
// all exist (so per-thread objects see the whole batch), and joined before
// dispatchCommands() returns. An exception leaving a command is caught on its
// thread; after the join the first one is rethrown on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "tyko/system/IThread.hpp"
#include "tyko/tools/designpattern/IDispatcher.hpp"

namespace tyko::core::tools::dp::impl {

class Dispatcher : public IDispatcher {
public:
    // 0 stands for one execution unit per core.
    explicit Dispatcher(std::uint64_t nbUnits = 0);

    // One thread per element of `commands` whatever the number of units, null
    // elements included (their threads do nothing); `post` runs on the calling
    // thread after the join when no command failed.
    std::uint64_t dispatchCommands(std::vector<ICommand*>& commands, ICommand* post = nullptr) override;
    std::uint64_t getExecutionUnitsNumber() override { return nbUnits; }
    // A new lock of the thread service.
    system::ISynchronizer* newSynchro() override;

    // Thread entry: runs the ICommand given as argument (use, execute, forget).
    static void* mainloop(void* argument);
    // A new thread running mainloop on `command`.
    system::IThread* newThread(ICommand* command);

private:
    std::uint64_t nbUnits;
};

// The first exception thrown by the commands of one batch; later ones are
// dropped. Written by worker threads, read by the dispatcher after the join.
class FirstFailure {
public:
    void record(std::exception_ptr exception);
    void rethrowIfAny() const;

private:
    std::atomic<bool> failed{false};
    std::exception_ptr first;
};

// The wrapper a Dispatcher runs each command under: it waits for the batch's
// start lock, runs the command and records an exception instead of letting it
// end the thread.
class CommandStartSynchro : public ICommand, public system::SmartPointer {
public:
    // Keeps a reference on `command` (may be null); `synchro` and `failure`
    // are borrowed.
    CommandStartSynchro(ICommand* command, system::ISynchronizer* synchro, FirstFailure* failure = nullptr);
    ~CommandStartSynchro() override;
    CommandStartSynchro(const CommandStartSynchro&) = delete;
    CommandStartSynchro& operator=(const CommandStartSynchro&) = delete;

    // Without a failure record, an exception of the command leaves execute().
    void execute() override;

private:
    ICommand* command = nullptr;
    system::ISynchronizer* synchro;
    FirstFailure* failure;
};

}  // namespace tyko::core::tools::dp::impl
