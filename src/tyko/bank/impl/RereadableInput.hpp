// A bank's input file, opened for reading: the one place where banks open
// what they read. Banks read their files more than once (the estimate reads
// their beginning, the conversion reads them again, a binary bank is read
// once per counting pass), so a pipe, a socket or a terminal (cat reads.fa |
// ... -in /dev/stdin, -in <(zcat reads.fa.gz)) is refused with the reason
// before anything is read from it.
//
//     RereadableInput input("reads.fa");
//     while (std::size_t n = input.read(buffer, sizeof buffer)) { ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tyko::core::bank::impl {

class RereadableInput {
public:
    // ExceptionErrno "error opening file: %s" when the path cannot be opened;
    // Exception "cannot read <path>: not a regular file; the reads are read
    // twice" when it names something other than a regular file or a
    // directory (a directory opens, and its first read fails).
    explicit RereadableInput(const std::string& path);
    ~RereadableInput();
    RereadableInput(const RereadableInput&) = delete;
    RereadableInput& operator=(const RereadableInput&) = delete;

    // Up to `size` bytes; fewer only at the end of the file, 0 there.
    // ExceptionErrno "error reading file: %s" on a read error; Exception
    // "error reading file: <path> (the file shrank while it was read)" when
    // it ends before the size it had when opened, as a file truncated under
    // a build does: its reads would be taken in part.
    std::size_t read(void* buffer, std::size_t size);
    // Up to `size` bytes from `offset`, without moving the position of
    // read(); any number of threads may call it at once. Fewer only at the end of
    // the file, with the same failures as read().
    std::size_t readAt(void* buffer, std::size_t size, std::uint64_t offset) const;
    // Starts again from the first byte.
    void rewind();
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
};

}  // namespace tyko::core::bank::impl
