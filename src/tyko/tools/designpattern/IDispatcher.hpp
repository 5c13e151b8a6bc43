// Runs batches of commands and the library's parallel loop.
//
// dispatchCommands() runs a batch and returns its duration in milliseconds;
// getExecutionUnitsNumber() says how many workers the dispatcher stands for
// and newSynchro() hands out locks suited to it (real ones for threads, ones
// that do nothing for the calling thread). iterate() applies a functor to
// every item of one iterator on every execution unit:
//
//     dispatcher->iterate(nodes, [&](const Node& node) { ... }, 1000);
//
// One worker per unit pulls items from the shared iterator in groups of
// `groupSize` under one lock, then applies its functor to the group outside
// the lock. An exception thrown by a command (or a functor, or the iterator)
// stops the loop from handing out more items; every worker is joined, then
// the first exception is rethrown to the caller.
//
// dispatchHeld() runs a batch that the caller keeps in counted holders, so
// that the commands outlive the dispatch and their results can be read:
//
//     std::vector<LocalCounted<ShareCommand>> shares;
//     shares.emplace_back(new ShareCommand(...));
//     dispatchHeld(*dispatcher, shares);
//     ... shares[i]->result ...
//
// dispatchEach() runs one function on n workers, each given its index:
//
//     dispatchEach(*dispatcher, nbShares, [&](std::uint64_t share) { ... });
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/ISynchronizer.hpp"
#include "tyko/tools/designpattern/ICommand.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"

namespace tyko::core::tools::dp {

class IDispatcher : public system::SmartPointer {
public:
    // What a parallel loop used: its number of workers and its duration (ms).
    struct Status {
        std::uint64_t nbCores = 0;
        std::uint64_t time = 0;
    };

    // The worker of iterate(); see IteratorCommand.hpp.
    template <class Item, class Functor>
    class IteratorCommand;

    ~IDispatcher() override = default;

    // Runs every command of the batch, then `post` when given; returns the
    // batch's duration in milliseconds. Each command is referenced while it
    // runs. Rethrows the first exception a command threw, once all are done.
    virtual std::uint64_t dispatchCommands(std::vector<ICommand*>& commands, ICommand* post = nullptr) = 0;

    virtual std::uint64_t getExecutionUnitsNumber() = 0;

    // A new lock (count 0, owned by the caller).
    virtual system::ISynchronizer* newSynchro() = 0;

    // One copy of `functor` per execution unit, each receiving a share of the
    // items as constant references; the copies are destroyed on the calling
    // thread after the loop. `groupSize` must be at least 1.
    template <class Item, class Functor>
    Status iterate(Iterator<Item>* iterator, const Functor& functor, std::uint64_t groupSize);

    // One worker per element of `functors`, which the caller owns and reads
    // after the loop.
    template <class Item, class Functor>
    Status iterate(Iterator<Item>* iterator, std::vector<Functor*>& functors, std::uint64_t groupSize);
};

// Runs the commands of `held` as one batch, then `post` when given; returns
// the batch's duration in milliseconds. The holders keep the commands alive
// after the batch, until the caller drops them.
template <class Command>
std::uint64_t dispatchHeld(IDispatcher& dispatcher, const std::vector<system::LocalCounted<Command>>& held,
                           ICommand* post = nullptr) {
    std::vector<ICommand*> commands;
    commands.reserve(held.size());
    for (const auto& command : held) {
        commands.push_back(command.get());
    }
    return dispatcher.dispatchCommands(commands, post);
}

// Runs work(0) .. work(n - 1) as one batch of n commands, each on its own
// worker; returns the batch's duration in milliseconds.
template <class Work>
std::uint64_t dispatchEach(IDispatcher& dispatcher, std::uint64_t n, const Work& work) {
    class EachCommand : public ICommand, public system::SmartPointer {
    public:
        EachCommand(const Work& work, std::uint64_t index) : work_(work), index_(index) {}
        void execute() override { work_(index_); }

    private:
        const Work& work_;
        std::uint64_t index_;
    };
    std::vector<system::LocalCounted<EachCommand>> held;
    for (std::uint64_t i = 0; i < n; ++i) {
        held.emplace_back(new EachCommand(work, i));
    }
    return held.empty() ? 0 : dispatchHeld(dispatcher, held);
}

}  // namespace tyko::core::tools::dp

// The member templates need the worker's definition.
#include "tyko/tools/designpattern/IteratorCommand.hpp"
