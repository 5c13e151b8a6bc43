// The portable part of the system information: the build texts and HOME.
#pragma once

#include "tyko/system/ISystemInfo.hpp"

namespace tyko::core::system::impl {

class SystemInfoCommon : public ISystemInfo {
public:
    std::string getVersion() override;
    std::string getBuildDate() override;
    std::string getBuildCompiler() override;
    std::string getBuildOptions() override;
    std::string getBuildSystem() override;
    std::string getHomeDirectory() override;
};

}  // namespace tyko::core::system::impl
