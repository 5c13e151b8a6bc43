// RAII over HDF5 identifiers, and the failure rule of the HDF5 back-end.
//
// Every file, group, dataset, dataspace, type, attribute and property list the
// back-end opens is held by an HDF5Handle, which closes it with the matching
// H5?close when it goes away. A failed call throws an Exception naming the
// call and the object, so no caller goes on with a half-written or stale
// dataset. HDF5's own error report is switched off while the back-end calls
// it (HDF5Section), so a failure reaches the user as that one line.
#pragma once

#include "tyko/system/ISynchronizer.hpp"

#include <hdf5.h>

#include <cerrno>
#include <string>

namespace tyko::core::tools::storage::impl {

class HDF5Handle {
public:
    using Closer = herr_t (*)(hid_t);

    HDF5Handle() = default;
    HDF5Handle(hid_t id, Closer closer) : id_(id), closer_(closer) {}
    ~HDF5Handle() { close(); }

    HDF5Handle(const HDF5Handle&) = delete;
    HDF5Handle& operator=(const HDF5Handle&) = delete;
    HDF5Handle(HDF5Handle&& other) noexcept : id_(other.id_), closer_(other.closer_) { other.id_ = -1; }
    HDF5Handle& operator=(HDF5Handle&& other) noexcept;

    static HDF5Handle file(hid_t id) { return HDF5Handle(id, H5Fclose); }
    static HDF5Handle group(hid_t id) { return HDF5Handle(id, H5Gclose); }
    static HDF5Handle dataset(hid_t id) { return HDF5Handle(id, H5Dclose); }
    static HDF5Handle space(hid_t id) { return HDF5Handle(id, H5Sclose); }
    static HDF5Handle type(hid_t id) { return HDF5Handle(id, H5Tclose); }
    static HDF5Handle attribute(hid_t id) { return HDF5Handle(id, H5Aclose); }
    static HDF5Handle plist(hid_t id) { return HDF5Handle(id, H5Pclose); }

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }

    // Closes now and gives the status of the close (0 when nothing was held).
    herr_t close();

private:
    hid_t id_ = -1;
    Closer closer_ = nullptr;
};

// The scope of a run of HDF5 calls: holds the lock (which may be null), and
// switches HDF5's automatic error report off in the calling thread for as
// long as it lives, then gives the thread back the report it had. (Debian's
// HDF5 is built thread-safe, H5_HAVE_THREADSAFE: that report belongs to
// each thread.) A caller's own HDF5 settings are thus left as they were.
class HDF5Section {
public:
    explicit HDF5Section(system::ISynchronizer* synchro);
    ~HDF5Section();
    HDF5Section(const HDF5Section&) = delete;
    HDF5Section& operator=(const HDF5Section&) = delete;

private:
    system::LocalSynchronizer lock_;
    H5E_auto2_t report_ = nullptr;
    void* reportData_ = nullptr;
};

// Throws Exception "<call> failed on <object>", followed by the system's
// reason when `error` (an errno value) is not 0.
[[noreturn]] void hdf5Failure(const char* call, const std::string& object, int error = 0);

// Throws through hdf5Failure when `status` is negative; gives it back.
inline herr_t hdf5Check(herr_t status, const char* call, const std::string& object) {
    if (status < 0) {
        hdf5Failure(call, object);
    }
    return status;
}

// Runs `call` (an HDF5 call that reads or writes the file), and throws
// through hdf5Failure, with the errno the call left, when it fails.
template <typename Call>
herr_t hdf5Run(const char* name, const std::string& object, Call call) {
    errno = 0;
    const herr_t status = call();
    if (status < 0) {
        hdf5Failure(name, object, errno);
    }
    return status;
}

// Whether every component of `path` exists, tested one prefix at a time so a
// missing intermediate group answers false instead of failing inside HDF5.
bool hdf5LinkExists(hid_t location, const std::string& path);

}  // namespace tyko::core::tools::storage::impl
