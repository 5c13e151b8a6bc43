// The C library memset, memcpy and memcmp.
#pragma once

#include "tyko/system/IMemory.hpp"

#include <cstring>

namespace tyko::core::system::impl {

class MemoryOperationsCommon : public IMemoryOperations {
public:
    // One shared instance is enough because the class has no state; it is built on the first call.
    static MemoryOperationsCommon& singleton() {
        static MemoryOperationsCommon instance;
        return instance;
    }

    // Only the low byte of value is used: 257 fills the block with 1.
    void* memset(void* block, int value, std::uint64_t length) override {
        return std::memset(block, value, length);
    }
    // The two ranges must not overlap.
    void* memcpy(void* destination, const void* source, std::uint64_t length) override {
        return std::memcpy(destination, source, length);
    }
    // Only the sign of the result carries meaning, not its size.
    int memcmp(const void* first, const void* second, std::uint64_t length) override {
        return std::memcmp(first, second, length);
    }
};

}  // namespace tyko::core::system::impl
