/*
 * Formats labels before passing them on, and runs inc() under a lock whose reference the object
 * holds from construction to destruction.
 */
#include "tyko/tools/misc/impl/ProgressProxy.hpp"

#include <cstdarg>
#include <string>

#include "tyko/tools/misc/impl/Progress.hpp"

namespace tyko::core::tools::misc::impl {

void ProgressProxy::setMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Progress::formatLabel(format, args);
    va_end(args);
    // The text is already formatted, so it travels as an argument of "%s": a label such as "50%
    // done" would otherwise be read as a format again.
    target->setMessage("%s", text.c_str());
}

ProgressSynchro::ProgressSynchro(dp::IteratorListener* listener, system::ISynchronizer* synchro)
    : ProgressProxy(listener), synchro(synchro) {
    if (synchro != nullptr) {
        synchro->use();
    }
}

ProgressSynchro::ProgressSynchro(const ProgressSynchro& other) : ProgressSynchro(other.target, other.synchro) {}

ProgressSynchro::~ProgressSynchro() {
    if (synchro != nullptr) {
        synchro->forget();
    }
}

void ProgressSynchro::inc(std::uint64_t n) {
    system::LocalSynchronizer guard(synchro);
    target->inc(n);
}

}  // namespace tyko::core::tools::misc::impl
