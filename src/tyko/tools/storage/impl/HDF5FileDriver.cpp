#include "tyko/tools/storage/impl/HDF5FileDriver.hpp"

#include "tyko/system/Exception.hpp"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tyko::core::tools::storage::impl {

namespace {

using State = std::shared_ptr<HDF5FileState>;

// The driver's part of a file access property list (copied with the list).
struct AccessInfo {
    State* state;
};

// HDF5 sees the first member; the rest is the driver's.
struct DriverFile {
    H5FD_t pub;
    int fd;
    haddr_t eoa;
    haddr_t eof;
    dev_t device;
    ino_t inode;
    State* state;
};
static_assert(std::is_standard_layout<DriverFile>::value, "HDF5 holds a DriverFile through its first member");

// The largest address an off_t reaches.
constexpr haddr_t MAX_ADDRESS = (haddr_t{1} << (8 * sizeof(off_t) - 1)) - 1;

DriverFile* fileOf(H5FD_t* file) { return reinterpret_cast<DriverFile*>(file); }
const DriverFile* fileOf(const H5FD_t* file) { return reinterpret_cast<const DriverFile*>(file); }

// The status HDF5 gets for a failed call: a failure, except for a read or
// a write (`kept`) and while the storage creates or closes the file, where
// the failure is kept for it.
herr_t failed(const DriverFile& file, const char* call, bool kept = false) {
    HDF5FileState& state = **file.state;
    if (!state.keepFailures && !kept) {
        return -1;
    }
    if (state.error == 0) {
        state.error = errno != 0 ? errno : EIO;
        state.call = call;
    }
    return 0;
}

void* copyInfo(const void* info) {
    return new AccessInfo{new State(*static_cast<const AccessInfo*>(info)->state)};
}

herr_t freeInfo(void* info) {
    auto* access = static_cast<AccessInfo*>(info);
    delete access->state;
    delete access;
    return 0;
}

void* getInfo(H5FD_t* file) {
    const AccessInfo info{fileOf(file)->state};
    return copyInfo(&info);
}

H5FD_t* openFile(const char* name, unsigned flags, hid_t access, haddr_t maxaddr) {
    const auto* info = static_cast<const AccessInfo*>(H5Pget_driver_info(access));
    if (name == nullptr || *name == '\0' || info == nullptr || maxaddr == 0 || maxaddr > MAX_ADDRESS) {
        return nullptr;
    }
    int openFlags = (flags & H5F_ACC_RDWR) != 0 ? O_RDWR : O_RDONLY;
    openFlags |= (flags & H5F_ACC_TRUNC) != 0 ? O_TRUNC : 0;
    openFlags |= (flags & H5F_ACC_CREAT) != 0 ? O_CREAT : 0;
    openFlags |= (flags & H5F_ACC_EXCL) != 0 ? O_EXCL : 0;
    const int directory = (*info->state)->directory;
    const char* slash = std::strrchr(name, '/');
    const int fd = directory < 0 ? ::open(name, openFlags | O_CLOEXEC, 0666)
                                 : ::openat(directory, slash != nullptr ? slash + 1 : name, openFlags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    if ((openFlags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        (*info->state)->created = true;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    auto* file = new DriverFile();
    file->fd = fd;
    file->eof = static_cast<haddr_t>(status.st_size);
    file->device = status.st_dev;
    file->inode = status.st_ino;
    file->state = new State(*info->state);
    return &file->pub;
}

herr_t closeFile(H5FD_t* handle) {
    DriverFile* file = fileOf(handle);
    const herr_t status = ::close(file->fd) == 0 ? 0 : failed(*file, "close");
    delete file->state;
    delete file;
    return status;
}

int compareFiles(const H5FD_t* a, const H5FD_t* b) {
    const DriverFile* x = fileOf(a);
    const DriverFile* y = fileOf(b);
    if (x->device != y->device) {
        return x->device < y->device ? -1 : 1;
    }
    if (x->inode != y->inode) {
        return x->inode < y->inode ? -1 : 1;
    }
    return 0;
}

// What HDF5's default driver declares, so that files are laid out alike.
herr_t queryFeatures(const H5FD_t*, unsigned long* flags) {
    *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
             H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_POSIX_COMPAT_HANDLE | H5FD_FEAT_SUPPORTS_SWMR_IO |
             H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
    return 0;
}

haddr_t getEoa(const H5FD_t* file, H5FD_mem_t) { return fileOf(file)->eoa; }

herr_t setEoa(H5FD_t* file, H5FD_mem_t, haddr_t address) {
    fileOf(file)->eoa = address;
    return 0;
}

haddr_t getEof(const H5FD_t* file, H5FD_mem_t) { return fileOf(file)->eof; }

herr_t getHandle(H5FD_t* file, hid_t, void** handle) {
    *handle = &fileOf(file)->fd;
    return 0;
}

bool outOfRange(haddr_t address, std::size_t size) {
    return address == HADDR_UNDEF || size > MAX_ADDRESS || address > MAX_ADDRESS - size;
}

herr_t readFile(H5FD_t* handle, H5FD_mem_t, hid_t, haddr_t address, std::size_t size, void* buffer) {
    DriverFile* file = fileOf(handle);
    if (outOfRange(address, size)) {
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(file->fd, bytes, size, static_cast<off_t>(address));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Zeros, never stale memory: the storage throws the kept failure
            // right after the HDF5 call, before anything read is used.
            std::memset(bytes, 0, size);
            return failed(*file, "pread", true);
        }
        if (n == 0) {
            // Past the end of the file: zeros, as HDF5 expects.
            std::memset(bytes, 0, size);
            break;
        }
        size -= static_cast<std::size_t>(n);
        address += static_cast<haddr_t>(n);
        bytes += n;
    }
    return 0;
}

herr_t writeFile(H5FD_t* handle, H5FD_mem_t, hid_t, haddr_t address, std::size_t size, const void* buffer) {
    DriverFile* file = fileOf(handle);
    if (outOfRange(address, size)) {
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pwrite(file->fd, bytes, size, static_cast<off_t>(address));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failed(*file, "pwrite", true);
        }
        size -= static_cast<std::size_t>(n);
        address += static_cast<haddr_t>(n);
        bytes += n;
    }
    if (address > file->eof) {
        file->eof = address;
    }
    return 0;
}

// The file ends where HDF5's allocations end.
herr_t truncateFile(H5FD_t* handle, hid_t, hbool_t) {
    DriverFile* file = fileOf(handle);
    if (file->eoa == file->eof) {
        return 0;
    }
    if (::ftruncate(file->fd, static_cast<off_t>(file->eoa)) != 0) {
        return failed(*file, "ftruncate", true);
    }
    file->eof = file->eoa;
    return 0;
}

// HDF5's locks on its files: shared for reading, exclusive for writing; a
// file system without locks (ENOSYS) does without, as HDF5's default driver
// does.
herr_t lockFile(H5FD_t* file, hbool_t write) {
    if (::flock(fileOf(file)->fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno != ENOSYS) {
        return -1;
    }
    return 0;
}

herr_t unlockFile(H5FD_t* file) {
    if (::flock(fileOf(file)->fd, LOCK_UN) != 0 && errno != ENOSYS) {
        return failed(*fileOf(file), "flock");
    }
    return 0;
}

// Filled member by member, so that a layout that differs cannot take one
// callback for another: a member renamed or retyped fails to compile, one
// added stays null, as for a feature the driver does not have.
H5FD_class_t makeDriver() {
    H5FD_class_t driver{};
    driver.name = "tyko_posix";
    driver.maxaddr = MAX_ADDRESS;
    driver.fc_degree = H5F_CLOSE_WEAK;
    // No driver information in the superblock, no transfer properties.
    driver.fapl_size = sizeof(AccessInfo);
    driver.fapl_get = getInfo;
    driver.fapl_copy = copyInfo;
    driver.fapl_free = freeInfo;
    driver.open = openFile;
    driver.close = closeFile;
    driver.cmp = compareFiles;
    driver.query = queryFeatures;
    driver.get_eoa = getEoa;
    driver.set_eoa = setEoa;
    driver.get_eof = getEof;
    driver.get_handle = getHandle;
    driver.read = readFile;
    driver.write = writeFile;
    // No flush: nothing is buffered here.
    driver.truncate = truncateFile;
    driver.lock = lockFile;
    driver.unlock = unlockFile;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    std::copy(std::begin(map), std::end(map), std::begin(driver.fl_map));
    return driver;
}

const H5FD_class_t DRIVER = makeDriver();

// Registered on first use, again if HDF5 was closed and reopened since.
// Called under the back-end's process-wide lock.
hid_t driverId() {
    static hid_t id = -1;
    if (id < 0 || H5Iis_valid(id) <= 0 || H5Iget_type(id) != H5I_VFL) {
        id = H5FDregister(&DRIVER);
    }
    return id;
}

}  // namespace

void hdf5CheckKept(const HDF5FileState* state, const char* call, const std::string& object) {
    if (state != nullptr && state->error != 0) {
        throw system::Exception("%s failed on %s (%s): %s", call, object.c_str(), state->call,
                                std::strerror(state->error));
    }
}

HDF5Handle hdf5FileAccess(const std::shared_ptr<HDF5FileState>& state) {
    HDF5Handle access = HDF5Handle::plist(H5Pcreate(H5P_FILE_ACCESS));
    const hid_t driver = driverId();
    State shared(state);
    const AccessInfo info{&shared};
    if (!access.valid() || driver < 0 || H5Pset_driver(access.get(), driver, &info) < 0) {
        hdf5Failure("H5Pset_driver", "the file access list");
    }
    return access;
}

}  // namespace tyko::core::tools::storage::impl
