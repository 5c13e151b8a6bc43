// PendingFile: a file written under a unique temporary name beside its
// target, and moved over the target only once it is complete and on disk.
//
//     PendingFile pending("out/g", ".h5");   // creates out/g.tmp-XXXXXX.h5
//     ... write pending.path(), close it ...
//     pending.commit("out/g.h5");             // fsync, rename, fsync "out"
//
// A large file can be put on disk as it is written: startWriteback() after
// a large part of it has the kernel write that part meanwhile, on a thread
// of its own (FileWriteback), and commit then syncs what is left.
//
// The file is created once, exclusively, at a name nobody used before, so
// nothing another process put there is ever written through. Until commit
// succeeds the target is not touched: a failure, an exception or a signal
// that ends the process (SignalCleanup) removes the pending file and leaves
// an earlier target as it was.
//
// The directory is held open from the start (O_PATH, so that one the user
// may write to but not list is held too): the removal, the rename and the
// sync go through that descriptor, and so can the writer's opens
// (directory() and name()), so that what the pending file made is what it
// removes or renames, even when the directory is moved or replaced by a
// link meanwhile.
#pragma once

#include "tyko/system/impl/FileWriteback.hpp"
#include "tyko/system/impl/SignalCleanup.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tyko::core::system::impl {

class PendingFile {
public:
    // Makes the file with create(path, directory), `directory` being the
    // descriptor of the file's directory: it must create the file
    // exclusively (O_CREAT|O_EXCL: never through a link or over a file) and
    // throw when it cannot, leaving nothing it made behind. A name found
    // taken after a failed create is replaced by another, as UniqueName does.
    using Creator = std::function<void(const std::string& path, int directory)>;

    // Makes "<stem>.tmp-XXXXXX<suffix>" with `create`; without it, the file
    // is created empty. Throws ExceptionErrno naming "<stem><suffix>" when
    // its directory cannot be opened or the file cannot be made, or what
    // `create` threw.
    PendingFile(const std::string& stem, const std::string& suffix, const Creator& create = nullptr);
    // Removes the file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; }
    // The descriptor of its directory (O_PATH: for the *at calls), open
    // while this object lives, and its name in it.
    int directory() const { return directory_; }
    const std::string& name() const { return name_; }

    // Starts writing what the file holds now to disk, in the background,
    // so that commit finds less to write. Never fails: a writeback that
    // cannot start or fails is left to commit, whose sync reports any
    // write error of the file met since the first call.
    void startWriteback();

    // Puts the closed file's content on disk, renames it to `target` and
    // puts the rename on disk (the whole file system, for a directory that
    // cannot be read); throws ExceptionErrno naming the step and the file.
    // A target in the directory of the stem is renamed in the directory
    // held. A failure before the rename leaves the target untouched; the
    // only one after it says "<content> written to <target>, but ...".
    void commit(const std::string& target, const char* content = "file");
    // Whether the file took its target's name (a commit that threw may have).
    bool committed() const { return committed_; }

private:
    int directory_ = -1;
    std::string stemDirectory_;
    std::string path_;
    std::string name_;
    SignalCleanup cleanup_;
    std::unique_ptr<FileWriteback> writeback_;
    bool committed_ = false;
};

}  // namespace tyko::core::system::impl
