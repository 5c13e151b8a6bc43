#include "tyko/system/impl/SystemInfoLinux.hpp"

#include "tyko/system/Exception.hpp"

#include <sched.h>
#include <unistd.h>

namespace tyko::core::system::impl {

namespace {

// Processors this process may run on; -1 when the query fails.
long availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return CPU_COUNT(&set);
    }
    // The mask does not fit a cpu_set_t on very large machines.
    return sysconf(_SC_NPROCESSORS_ONLN);
}

}  // namespace

std::uint64_t SystemInfoLinux::getNbCores() {
    long count = availableProcessors();
    if (count < 1) {
        count = sysconf(_SC_NPROCESSORS_CONF);
    }
    return count < 1 ? 1 : static_cast<std::uint64_t>(count);
}

std::string SystemInfoLinux::getHostName() {
    // Zeroed, so that a failing or truncating call still leaves a terminated text.
    char name[1024] = {};
    gethostname(name, sizeof(name) - 1);
    return name;
}

std::uint64_t SystemInfoLinux::getMemoryPhysicalTotal() { throw ExceptionNotImplemented(); }
std::uint64_t SystemInfoLinux::getMemoryPhysicalUsed() { throw ExceptionNotImplemented(); }
std::uint64_t SystemInfoLinux::getMemoryBuffers() { throw ExceptionNotImplemented(); }

}  // namespace tyko::core::system::impl
