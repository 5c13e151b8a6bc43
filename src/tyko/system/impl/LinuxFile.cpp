/*
 * Positions go through fseeko and ftello; the cast to the signed off_t lets a wrapped negative
 * offset move backwards.
 */
#include "tyko/system/impl/LinuxFile.hpp"

#include <sys/types.h>

namespace tyko::core::system::impl {

int LinuxFile::seeko(std::uint64_t offset, int whence) {
    return fseeko(stream(), static_cast<off_t>(offset), whence);
}

std::uint64_t LinuxFile::tell() { return static_cast<std::uint64_t>(ftello(stream())); }

}  // namespace tyko::core::system::impl
