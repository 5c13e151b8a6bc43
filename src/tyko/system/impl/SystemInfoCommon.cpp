/*
 * Returns the build texts from the TYKO_ constants and reads the home directory from the
 * environment on each call.
 */
#include "tyko/system/impl/SystemInfoCommon.hpp"

#include "tyko/BuildInfo.hpp"

#include <cstdlib>

namespace tyko::core::system::impl {

std::string SystemInfoCommon::getVersion() { return TYKO_VERSION; }
std::string SystemInfoCommon::getBuildDate() { return TYKO_BUILD_DATE; }
std::string SystemInfoCommon::getBuildCompiler() { return TYKO_BUILD_COMPILER; }
std::string SystemInfoCommon::getBuildOptions() { return TYKO_BUILD_OPTIONS; }
std::string SystemInfoCommon::getBuildSystem() { return TYKO_BUILD_SYSTEM; }

std::string SystemInfoCommon::getHomeDirectory() {
    const char* home = std::getenv("HOME");
    // A std::string cannot be built from null, which getenv gives when HOME is unset; a HOME set
    // to empty text is returned as it is.
    return home != nullptr ? home : ".";
}

}  // namespace tyko::core::system::impl
