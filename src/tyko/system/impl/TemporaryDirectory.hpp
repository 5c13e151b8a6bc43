// TemporaryDirectory: a private directory (mode 0700, made exclusively) for the
// working files of graph construction, removed with everything in it when the
// object goes away, whether the work succeeded or threw.
//
//     TemporaryDirectory work(System::file().getCurrentDirectory());
//     BagFile<Type> candidates(work.file("debloom"));
//
// The working files keep their fixed names ("bank.bin", "tmp.0", "debloom",
// ...) inside it, so they never replace a user's file of that name and two
// builds started in one directory never share them. The directory holds
// plain files only. A signal that ends the process removes it too
// (SignalCleanup). The parent is held open (O_PATH) from the start and the
// directory is made and removed through it, so that a parent moved or
// replaced by a link meanwhile keeps no directory of ours (the working
// files, opened by path(), then fail to open).
#pragma once

#include "tyko/system/impl/SignalCleanup.hpp"

#include <memory>
#include <string>

namespace tyko::core::system::impl {

class TemporaryDirectory {
public:
    // Makes "<parent>/.tyko-XXXXXX"; throws ExceptionErrno when it cannot.
    explicit TemporaryDirectory(const std::string& parent);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Removes the file `name` of the directory (through the parent held),
    // from any thread; false, with errno set, when that fails. What it
    // leaves goes with the directory.
    bool remove(const std::string& name) const;

private:
    int parent_ = -1;
    std::string path_;
    // path_ through the parent held: what is made and removed.
    std::string held_;
    SignalCleanup cleanup_;
};

// Where a step writes its working files: the directory it was given, or,
// when none was given, a TemporaryDirectory of its own in the working
// directory for as long as this object lives.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::string& given);

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::unique_ptr<TemporaryDirectory> own_;
    std::string path_;
};

}  // namespace tyko::core::system::impl
