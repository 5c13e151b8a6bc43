/*
 * Sets up what the named computations share: an input list, empty output and info lists, and a
 * dispatcher for the parallel parts. The number of units is settled once, in the constructor,
 * while the kind of listener is read from the input each time one is requested.
 */
#include "tyko/tools/misc/impl/Algorithm.hpp"

#include <iostream>

#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/misc/impl/Progress.hpp"
#include "tyko/tools/misc/impl/ProgressTimer.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"

namespace tyko::core::tools::misc::impl {

Algorithm::Algorithm(const std::string& name, int nbCores, IProperties* input) : name(name) {
    this->input = input != nullptr ? input : new Properties();
    output = new Properties();
    info = new Properties();

    // With "-nb-cores" at 4 in the input, an argument of -1 gives 4 units. An argument of 0 skips
    // the input and goes straight to one unit per core.
    std::int64_t units = nbCores;
    if (units < 0) {
        units = this->input->get("-nb-cores") != nullptr ? this->input->getInt("-nb-cores") : 0;
    }
    // Below 1 (a negative "-nb-cores" included) means one unit per core; it
    // must never reach the dispatcher as a huge unsigned count.
    dispatcher = new dp::impl::Dispatcher(units < 1 ? 0 : static_cast<std::uint64_t>(units));

    info->add(0, name, std::string());
}

Algorithm::~Algorithm() = default;

dp::IteratorListener* Algorithm::createIteratorListener(std::uint64_t nbIterations, const char* message) {
    const std::int64_t verbose = input->get("-verbose") != nullptr ? input->getInt("-verbose") : 0;
    switch (verbose) {
        case 1:
            return new ProgressTimer(nbIterations, message, std::cerr);
        case 2:
            return new Progress(nbIterations, message, std::cerr);
        default:
            return new dp::IteratorListener();
    }
}

}  // namespace tyko::core::tools::misc::impl
