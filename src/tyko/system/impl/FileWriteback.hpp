// FileWriteback: has the kernel write a file's dirty pages to disk on a
// thread of its own while the writer goes on, so that the fsync that must
// come before the file is used finds little left to write:
//
//     FileWriteback writeback(fd);   // takes the descriptor
//     writeback.start();             // once much of the file is written
//     ...                            // more writes, other work
//     if (!writeback.sync()) ...     // fsync; errno says why it failed
//
// The thread is needed because sync_file_range blocks while it queues the
// pages, about as long as writing them takes. Its own failure is not
// reported: the descriptor is opened before the first writeback, and the
// kernel reports to fsync on it every write error of the file since then,
// so sync() fails for any page that the writeback could not write, and
// succeeds when the fsync itself wrote what the writeback could not queue.
#pragma once

#include "tyko/system/impl/BackgroundTask.hpp"

#include <memory>

namespace tyko::core::system::impl {

class FileWriteback {
public:
    // Takes `fd` (open on the file, for reading or writing); the destructor
    // waits for the writeback in progress and closes it.
    explicit FileWriteback(int fd);
    ~FileWriteback();
    FileWriteback(const FileWriteback&) = delete;
    FileWriteback& operator=(const FileWriteback&) = delete;

    // Starts writing back every page dirty now, once the writeback before
    // has ended (it waits for it). Without a thread to spare, does nothing:
    // sync() writes the pages.
    void start();
    // Waits for the writeback in progress, then fsyncs the file: false, with
    // errno set, when that fails.
    bool sync();

private:
    int fd_;
    // The writeback in progress; destroyed, it waits for its end.
    std::unique_ptr<BackgroundTask> writeback_;
};

}  // namespace tyko::core::system::impl
