// The check that a file can be a bank's input. Banks read their files more
// than once (the estimate reads their beginning, the conversion reads them
// again, a binary bank is read once per counting pass), so a pipe, a socket
// or a terminal (cat reads.fa | ... -in /dev/stdin, -in <(zcat reads.fa.gz))
// is refused before any work is done, with the reason.
#pragma once

#include <string>

namespace tyko::core::bank::impl {

// Throws Exception "cannot read <path>: not a regular file; the reads are
// read twice" when the path names something other than a regular file or a
// directory. A path that names nothing passes: opening it reports that.
void requireRereadable(const std::string& path);

}  // namespace tyko::core::bank::impl
