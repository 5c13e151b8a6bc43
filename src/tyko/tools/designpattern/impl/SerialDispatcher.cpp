#include "tyko/tools/designpattern/impl/SerialDispatcher.hpp"

#include "tyko/tools/designpattern/impl/SynchronizerNull.hpp"
#include "tyko/tools/misc/impl/TimeInfo.hpp"

namespace tyko::core::tools::dp::impl {

std::uint64_t SerialDispatcher::dispatchCommands(std::vector<ICommand*>& commands, ICommand* post) {
    misc::impl::TimeInfo timeInfo;
    {
        misc::impl::LocalTimeInfo section(timeInfo, "compute");
        // Every command is referenced up front, so the ones that an exception
        // keeps from running are still released.
        std::vector<system::LocalCounted<ICommand>> pending(commands.begin(), commands.end());
        pending.emplace_back(post);
        for (auto& command : pending) {
            if (command) {
                command->execute();
                // Released right after its run: a command handed over with a
                // count of 0 is destroyed here.
                command = nullptr;
            }
        }
    }
    return timeInfo.getEntryByKey("compute");
}

system::ISynchronizer* SerialDispatcher::newSynchro() { return new SynchronizerNull(); }

}  // namespace tyko::core::tools::dp::impl
