/*
 * Reads the process's mapped size from /proc and sets its soft RLIMIT_AS to that plus a margin.
 */
#include "support/AddressSpace.hpp"

#include <fstream>
#include <string>
#include <sys/resource.h>

namespace tyko::test {

namespace {

std::uint64_t virtualMemoryBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            // The field is in kB: stoull skips the blanks before the number and stops at the unit.
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

}  // namespace

bool capAddressSpace(std::uint64_t marginBytes) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlim_t capped = virtualMemoryBytes() + marginBytes;
    // A soft limit above the hard one would make setrlimit fail.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || capped < limit.rlim_max ? capped : limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace tyko::test
