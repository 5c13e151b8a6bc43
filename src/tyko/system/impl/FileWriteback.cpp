#include "tyko/system/impl/FileWriteback.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tyko::core::system::impl {

FileWriteback::FileWriteback(int fd) : fd_(fd) {}

FileWriteback::~FileWriteback() {
    writeback_.reset();
    ::close(fd_);
}

void FileWriteback::start() {
    // The writeback before ends first. Its failure is left to sync() (see
    // the header); without a thread to spare the task drops its work, and
    // sync() writes everything.
    writeback_.reset();
    writeback_ = std::make_unique<BackgroundTask>(
        [fd = fd_] { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
}

bool FileWriteback::sync() {
    writeback_.reset();
    return ::fsync(fd_) == 0;
}

}  // namespace tyko::core::system::impl
