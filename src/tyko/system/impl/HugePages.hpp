// adviseHugePages: asks the kernel to back a large block with huge pages.
//
// Tables that are probed at random (Bloom filters, the sorted set of
// critical false positives) outgrow what the TLB covers with 4 KiB pages
// long before they outgrow the caches: past a few megabytes nearly every
// probe then pays a page walk besides its cache miss. Call it on a fresh
// block before its pages are first touched. Only the 2 MiB-aligned part of
// the block is advised; a kernel without transparent huge pages, or one
// that refuses, leaves the block as it was, which only costs speed.
#pragma once

#include <cstddef>

namespace tyko::core::system::impl {

void adviseHugePages(void* block, std::size_t size);

}  // namespace tyko::core::system::impl
