// System information on Linux: cores from the affinity mask (then online,
// then configured processors, then 1) and the host name. Physical memory
// figures are not provided.
#pragma once

#include "tyko/system/impl/SystemInfoCommon.hpp"

namespace tyko::core::system::impl {

class SystemInfoLinux : public SystemInfoCommon {
public:
    std::uint64_t getNbCores() override;
    std::string getHostName() override;
    std::uint64_t getMemoryPhysicalTotal() override;
    std::uint64_t getMemoryPhysicalUsed() override;
    std::uint64_t getMemoryBuffers() override;
};

}  // namespace tyko::core::system::impl
