// The worker of IDispatcher::iterate and the bodies of iterate. Included by
// IDispatcher.hpp; include that header rather than this one.
#pragma once

#include <memory>

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/IDispatcher.hpp"

namespace tyko::core::tools::dp {

// Pulls groups of items from the shared iterator under the loop's lock and
// applies its functor to each group outside the lock. The iterator writes each
// item straight into the worker's buffer (setItem), so items are not copied
// again; first() is called once for the whole loop, by whichever worker takes
// the lock first, and every later call is next().
template <class Item, class Functor>
class IDispatcher::IteratorCommand : public ICommand, public system::SmartPointer {
public:
    // `stop`, shared by the workers of one loop, is raised by a worker that
    // fails so that the others take no more items; it may be null.
    IteratorCommand(Iterator<Item>* iterator, Functor& functor, system::ISynchronizer* synchro,
                    std::uint64_t groupSize, std::atomic<bool>* stop = nullptr)
        : iterator(iterator), functor(functor), synchro(synchro), groupSize(groupSize), stop(stop) {}

    void execute() override {
        try {
            run();
        } catch (...) {
            if (stop != nullptr) {
                stop->store(true, std::memory_order_relaxed);
            }
            throw;
        }
    }

private:
    void run() {
        std::vector<Item> buffer(groupSize);
        std::size_t length = buffer.size();
        bool last = false;
        while (!last) {
            {
                system::LocalSynchronizer guard(synchro);
                if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                    return;
                }
                for (std::size_t i = 0; i < length; ++i) {
                    iterator->setItem(buffer[i]);
                    if (!iterator->isStarted()) {
                        iterator->first();
                        iterator->setStarted(true);
                    } else {
                        iterator->next();
                    }
                    if (iterator->isDone()) {
                        length = i;
                        last = true;
                        break;
                    }
                }
            }
            for (std::size_t i = 0; i < length; ++i) {
                const Item& item = buffer[i];
                functor(item);
            }
        }
    }

    Iterator<Item>* iterator;
    Functor& functor;
    system::ISynchronizer* synchro;
    std::uint64_t groupSize;
    std::atomic<bool>* stop;
};

template <class Item, class Functor>
IDispatcher::Status IDispatcher::iterate(Iterator<Item>* iterator, const Functor& functor, std::uint64_t groupSize) {
    std::vector<std::unique_ptr<Functor>> copies;
    std::vector<Functor*> functors;
    const std::uint64_t nbUnits = getExecutionUnitsNumber();
    for (std::uint64_t i = 0; i < nbUnits; ++i) {
        copies.push_back(std::make_unique<Functor>(functor));
        functors.push_back(copies.back().get());
    }
    // The copies die here, after every worker has ended.
    return iterate(iterator, functors, groupSize);
}

template <class Item, class Functor>
IDispatcher::Status IDispatcher::iterate(Iterator<Item>* iterator, std::vector<Functor*>& functors,
                                         std::uint64_t groupSize) {
    // A worker with an empty buffer would never reach the end of the iterator.
    if (groupSize == 0) {
        throw system::Exception("IDispatcher::iterate: the group size must be at least 1");
    }
    system::LocalCounted<system::ISynchronizer> synchro(newSynchro());
    // Whatever happens, the iterator forgets the workers' buffers, which are gone.
    struct ResetOnExit {
        Iterator<Item>* iterator;
        ~ResetOnExit() { iterator->reset(); }
    } resetOnExit{iterator};

    std::atomic<bool> stop{false};
    // Held until the dispatcher is done, then released here.
    std::vector<system::LocalCounted<ICommand>> held;
    held.reserve(functors.size());
    for (Functor* functor : functors) {
        held.emplace_back(new IteratorCommand<Item, Functor>(iterator, *functor, synchro.get(), groupSize, &stop));
    }
    Status status;
    status.nbCores = held.size();
    status.time = dispatchHeld(*this, held);
    return status;
}

}  // namespace tyko::core::tools::dp
