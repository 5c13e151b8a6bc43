// Runs the commands of a batch one after the other on the calling thread; its
// locks do nothing. The dispatcher of a tool run with "-nb-cores 1".
#pragma once

#include "tyko/tools/designpattern/IDispatcher.hpp"

namespace tyko::core::tools::dp::impl {

class SerialDispatcher : public IDispatcher {
public:
    // Runs the non-null commands in order, then `post`. A command that throws
    // ends the batch: the commands after it do not run (they are still
    // released) and the exception reaches the caller.
    std::uint64_t dispatchCommands(std::vector<ICommand*>& commands, ICommand* post = nullptr) override;
    std::uint64_t getExecutionUnitsNumber() override { return 1; }
    // A new SynchronizerNull.
    system::ISynchronizer* newSynchro() override;
};

}  // namespace tyko::core::tools::dp::impl
