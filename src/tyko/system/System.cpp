#include "tyko/system/System.hpp"

#include "tyko/system/impl/FileSystemLinux.hpp"
#include "tyko/system/impl/MemoryAllocatorStdlib.hpp"
#include "tyko/system/impl/MemoryOperationsCommon.hpp"
#include "tyko/system/impl/MemorySizeStore.hpp"
#include "tyko/system/impl/SystemInfoLinux.hpp"
#include "tyko/system/impl/ThreadFactoryLinux.hpp"
#include "tyko/system/impl/TimeSystem.hpp"

namespace tyko::core::system::impl {

// Function-local statics: built once under the compiler's guard, destroyed at
// exit in the reverse order of their construction.

IFileSystem& System::file() {
    static FileSystemLinux instance;
    return instance;
}

namespace {

MemorySizeStore& memorySingleton() {
    // Operations, then allocator, then the store over both: destroyed in reverse.
    IMemoryOperations& operations = MemoryOperationsCommon::singleton();
    IMemoryAllocator& allocator = MemoryAllocatorStdlib::singleton();
    static MemorySizeStore instance(allocator, operations);
    return instance;
}

}  // namespace

IMemory& System::memory() { return memorySingleton(); }

IThreadFactory& System::thread() {
    static ThreadFactoryLinux instance;
    return instance;
}

ITime& System::time() {
    static TimeSystem instance(1000);
    return instance;
}

ISystemInfo& System::info() {
    static SystemInfoLinux instance;
    return instance;
}

}  // namespace tyko::core::system::impl
