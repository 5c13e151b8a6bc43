// The library's only way to the operating system: five process-wide services,
// each created on the first call of its accessor (thread-safe) and destroyed
// at exit in the reverse order of creation.
#pragma once

#include "tyko/system/IFileSystem.hpp"
#include "tyko/system/IMemory.hpp"
#include "tyko/system/ISystemInfo.hpp"
#include "tyko/system/IThread.hpp"
#include "tyko/system/ITime.hpp"

namespace tyko::core::system::impl {

class System {
public:
    System() = delete;

    static IFileSystem& file();
    static IMemory& memory();
    static IThreadFactory& thread();
    // Milliseconds.
    static ITime& time();
    static ISystemInfo& info();
};

// The deleter of a std::unique_ptr that owns a block of System::memory().
struct MemoryFree {
    void operator()(void* block) const { System::memory().free(block); }
};

}  // namespace tyko::core::system::impl
