// Base of the named computations of graph construction. An algorithm receives
// its parameters as properties, runs its parallel parts on its dispatcher,
// times its phases in its TimeInfo and leaves results (output) and statistics
// (info, rooted at its name) for the caller to store.
//
// Its progress listener is chosen by the input "-verbose": 1 a timed line,
// 2 a dash bar, anything else (or no key) none. Note that a Tool's
// "-bargraph" maps 1 and 2 the other way round.
#pragma once

#include <cstdint>
#include <string>

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/designpattern/IDispatcher.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"
#include "tyko/tools/misc/IProperties.hpp"
#include "tyko/tools/misc/impl/TimeInfo.hpp"

namespace tyko::core::tools::misc::impl {

class Algorithm : public system::SmartPointer {
public:
    // `nbCores`: the number of execution units; a negative value takes the
    // input's "-nb-cores" instead (0 without that key), and any count below 1
    // means one unit per core. A null input becomes an empty list.
    Algorithm(const std::string& name, int nbCores, IProperties* input);
    ~Algorithm() override;
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;

    virtual void execute() = 0;

    virtual IProperties* getInput() { return input.get(); }
    virtual IProperties* getOutput() { return output.get(); }
    virtual IProperties* getInfo() { return info.get(); }
    virtual dp::IDispatcher* getDispatcher() { return dispatcher.get(); }
    virtual TimeInfo& getTimeInfo() { return timeInfo; }

    // A new listener (count 0, owned by the caller) writing to standard error.
    virtual dp::IteratorListener* createIteratorListener(std::uint64_t nbIterations, const char* message);

    const std::string& getName() const { return name; }

private:
    std::string name;
    TimeInfo timeInfo;
    system::LocalCounted<dp::IDispatcher> dispatcher;
    system::LocalCounted<IProperties> info;
    system::LocalCounted<IProperties> output;
    system::LocalCounted<IProperties> input;
};

}  // namespace tyko::core::tools::misc::impl
