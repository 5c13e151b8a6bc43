// PendingFile: a file written under a unique temporary name beside its
// target, and moved over the target only once it is complete and on disk.
//
//     PendingFile pending("out/g", ".h5");   // creates out/g.tmp-XXXXXX.h5
//     ... write pending.path(), close it ...
//     pending.commit("out/g.h5");             // fsync, rename, fsync "out"
//
// The file is created once, exclusively, at a name nobody used before, so
// nothing another process put there is ever written through. Until commit
// succeeds the target is not touched: a failure, an exception or a signal
// that ends the process (SignalCleanup) removes the pending file and leaves
// an earlier target as it was.
#pragma once

#include "tyko/system/impl/SignalCleanup.hpp"

#include <functional>
#include <string>

namespace tyko::core::system::impl {

class PendingFile {
public:
    // Makes the file "<stem>.tmp-XXXXXX<suffix>" with `create`, which must
    // create it exclusively (O_CREAT|O_EXCL: never through a link or over
    // a file) and throw when it cannot, leaving nothing it made behind.
    // Without `create`, the file is created empty; that failure throws
    // ExceptionErrno naming "<stem><suffix>".
    PendingFile(const std::string& stem, const std::string& suffix,
                const std::function<void(const std::string&)>& create = nullptr);
    // Removes the file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; }

    // Puts the closed file's content on disk, renames it to `target` and
    // puts the rename on disk; throws ExceptionErrno naming the step and the
    // file. A failure before the rename leaves the target untouched; the
    // only one after it says "<content> written to <target>, but ...".
    void commit(const std::string& target, const char* content = "file");

private:
    std::string path_;
    SignalCleanup cleanup_;
    bool committed_ = false;
};

}  // namespace tyko::core::system::impl
