// Build and host facts behind System::info(); getNbCores() is the default
// number of worker threads everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace tyko::core::system {

class ISystemInfo {
public:
    virtual std::string getVersion() = 0;
    virtual std::string getBuildDate() = 0;
    virtual std::string getBuildCompiler() = 0;
    virtual std::string getBuildOptions() = 0;
    virtual std::string getBuildSystem() = 0;
    // At least 1.
    virtual std::uint64_t getNbCores() = 0;
    virtual std::string getHostName() = 0;
    // HOME, or "." when it is not set.
    virtual std::string getHomeDirectory() = 0;
    // Not available: throw ExceptionNotImplemented.
    virtual std::uint64_t getMemoryPhysicalTotal() = 0;
    virtual std::uint64_t getMemoryPhysicalUsed() = 0;
    virtual std::uint64_t getMemoryBuffers() = 0;
    virtual ~ISystemInfo() = default;
};

}  // namespace tyko::core::system
