#include "tyko/system/impl/FileWriteback.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tyko::core::system::impl {

FileWriteback::FileWriteback(int fd) : fd_(fd) {}

FileWriteback::~FileWriteback() {
    join();
    ::close(fd_);
}

void* FileWriteback::run(void* self) {
    // Its failure is left to sync() (see the header).
    (void)::sync_file_range(static_cast<FileWriteback*>(self)->fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return nullptr;
}

void FileWriteback::join() {
    if (thread_) {
        thread_->join();
        thread_ = nullptr;
    }
}

void FileWriteback::start() {
    join();
    try {
        thread_ = System::thread().newThread(&FileWriteback::run, this);
    } catch (const Exception&) {
        // No writeback ahead of time: sync() writes everything.
    }
}

bool FileWriteback::sync() {
    join();
    return ::fsync(fd_) == 0;
}

}  // namespace tyko::core::system::impl
