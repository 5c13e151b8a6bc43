// The file driver of the HDF5 files of this back-end: the POSIX calls of
// HDF5's default driver (same file layout, bytes and size, same locks), with
// two differences. Files written and read go through it alike, so that a
// file open twice in the process is one file to HDF5.
//
// - It reports to the storage whether it created the file, so that a failed
//   exclusive create removes only a file of its own.
// - While the storage creates or closes the file, a failed write, read,
//   truncation or close(2) is kept in the state for the storage to throw,
//   and HDF5 is told the call succeeded. HDF5 1.10 cannot clean up after a
//   failed close: H5Fclose then leaves the file's identifier over freed
//   memory, which HDF5's exit handler closes again (a crash at exit), and a
//   create that fails half-way leaves a file that HDF5 cannot release at
//   exit. A file whose create or close failed is never used: the storage
//   reports the failure and the file is removed.
//
//     auto state = std::make_shared<HDF5FileState>();
//     HDF5Handle access = hdf5FileAccess(state);
//     hid_t file = H5Fcreate(path, H5F_ACC_EXCL, H5P_DEFAULT, access.get());
#pragma once

#include "tyko/tools/storage/impl/HDF5Handle.hpp"

#include <memory>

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
};

// A file access property list for files that go through the driver.
HDF5Handle hdf5FileAccess(const std::shared_ptr<HDF5FileState>& state);

}  // namespace tyko::core::tools::storage::impl
