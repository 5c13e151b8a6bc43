// The file driver of the HDF5 files of this back-end: the POSIX calls of
// HDF5's default driver (same file layout, bytes and size, same locks), with
// two differences. Files written and read go through it alike, so that a
// file open twice in the process is one file to HDF5.
//
// - It reports to the storage whether it created the file, so that a failed
//   exclusive create removes only a file of its own.
// - A failed read, write or truncation, and while the storage creates or
//   closes the file a failed close(2) too, is kept in the state for the
//   storage and its datasets to throw, and HDF5 is told the call succeeded
//   (a failed read gives zeros).
//   HDF5 1.10 cannot clean up after a failed write: the identifiers it was
//   working on stay referenced, and its exit handler then prints a
//   "HDF5: infinite loop closing library" report; after a failed close,
//   H5Fclose leaves the file's identifier over freed memory, which the exit
//   handler closes again (a crash at exit), and a create that fails
//   half-way leaves a file that HDF5 cannot release at exit; after a failed
//   read it prints the same report at exit. A file with a kept failure is
//   never used: the storage reports the failure and a file being written is
//   removed. Every storage call that may read checks the state right after
//   its HDF5 call (hdf5CheckKept), before its result is looked at, so no
//   zero given for a failed read is taken for data, and when HDF5 itself
//   fails on them, the read's failure, which came first, is reported.
//
//     auto state = std::make_shared<HDF5FileState>();
//     HDF5Handle access = hdf5FileAccess(state);
//     hid_t file = H5Fcreate(path, H5F_ACC_EXCL, H5P_DEFAULT, access.get());
#pragma once

#include "tyko/tools/storage/impl/HDF5Handle.hpp"

#include <cerrno>
#include <memory>
#include <string>

namespace tyko::core::tools::storage::impl {

// Shared by the storage and the driver's open file; read and written under
// the process-wide lock of the HDF5 back-end.
struct HDF5FileState {
    // Set by the storage while it creates or closes the file.
    bool keepFailures = false;
    // Whether this driver created the file.
    bool created = false;
    // When not -1, an open directory: files are opened at the last
    // component of their name in it.
    int directory = -1;
    // The first failure kept: its errno and call; 0 while none.
    int error = 0;
    const char* call = nullptr;
    // The message of the first failed write of any of the file's datasets,
    // "" while none: found by the storage even when the exception that
    // carried it was swallowed (a destructor).
    std::string writeFailure;
};

// Throws Exception "<call> failed on <object> (<driver call>): <reason>"
// when the driver kept a failure of the file's (`state` may be null).
void hdf5CheckKept(const HDF5FileState* state, const char* call, const std::string& object);

// Runs `call` (an HDF5 call that may read or write the file) as hdf5Run
// does, but throws the failure the driver kept first: it came before
// whatever HDF5 made of it.
template <typename Call>
herr_t hdf5RunKept(const HDF5FileState* state, const char* name, const std::string& object, Call call) {
    errno = 0;
    const herr_t status = call();
    const int error = errno;
    hdf5CheckKept(state, name, object);
    if (status < 0) {
        hdf5Failure(name, object, error);
    }
    return status;
}

// A file access property list for files that go through the driver.
HDF5Handle hdf5FileAccess(const std::shared_ptr<HDF5FileState>& state);

}  // namespace tyko::core::tools::storage::impl
