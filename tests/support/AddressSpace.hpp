// Caps the address space of the calling process (a test's child) at what it
// maps now plus `marginBytes`, so that the next thread stacks or large
// allocations are refused. False when the limit cannot be set.
#pragma once

#include <cstdint>

namespace tyko::test {

bool capAddressSpace(std::uint64_t marginBytes);

}  // namespace tyko::test
