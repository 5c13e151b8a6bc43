#include "tyko/tools/storage/impl/StorageHDF5.hpp"

#include "tyko/system/System.hpp"
#include "tyko/system/impl/FileSystemLinux.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tyko::core::tools::storage::impl {

using system::impl::System;

namespace {

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `path` names a file: by its path, or by its last component in
// the open directory.
bool exists(int directory, const std::string& path) {
    if (directory < 0) {
        return System::file().doesExist(path);
    }
    struct stat status;
    return ::fstatat(directory, lastComponent(path).c_str(), &status, 0) == 0;
}

}  // namespace

StorageHDF5Factory::StorageHDF5::StorageHDF5(StorageMode_e mode, const std::string& name, bool deleteIfExist,
                                             bool autoRemove, int directory)
    : Storage(mode, name, autoRemove), name_(name), directory_(directory) {
    const std::string withExtension = name + ".h5";
    fileState_->directory = directory;
    HDF5Section lock(GlobalSynchro::singleton().getSynchro());

    if (deleteIfExist) {
        // A build always writes a new file, never an old one found by name,
        // and creates it exclusively: never through what another process
        // put at the name since.
        if (directory < 0) {
            System::file().remove(withExtension);
        }
        H5check_version(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE);
        path_ = withExtension;
        const HDF5Handle access = hdf5FileAccess(fileState_);
        errno = 0;
        fileState_->keepFailures = true;
        file_ = HDF5Handle::file(H5Fcreate(hdf5Name().c_str(), H5F_ACC_EXCL, H5P_DEFAULT, access.get()));
        const int error = fileState_->error != 0 ? fileState_->error : errno;
        if (!file_.valid() || fileState_->error != 0) {
            file_.close();
            if (fileState_->created) {
                remove();
            }
            throw system::Exception("cannot create HDF5 file %s%s%s", path_.c_str(), error != 0 ? ": " : "",
                                    error != 0 ? std::strerror(error) : "");
        }
        fileState_->keepFailures = false;
        return;
    }

    if (exists(directory, withExtension)) {
        path_ = withExtension;
    } else if (exists(directory, name)) {
        path_ = name;
    } else {
        throw system::Exception("cannot open storage %s: neither %s nor %s exists", name.c_str(),
                                withExtension.c_str(), name.c_str());
    }
    readOnly_ = true;
    const HDF5Handle access = hdf5FileAccess(fileState_);
    file_ = HDF5Handle::file(H5Fopen(hdf5Name().c_str(), H5F_ACC_RDONLY, access.get()));
    if (fileState_->error != 0) {
        // A failed read, whatever HDF5 made of the zeros it got instead.
        fileState_->keepFailures = true;
        file_.close();
        hdf5CheckKept(fileState_.get(), "H5Fopen", path_);
    }
    if (!file_.valid()) {
        throw system::Exception("cannot open %s: not a readable HDF5 file", path_.c_str());
    }
}

StorageHDF5Factory::StorageHDF5::~StorageHDF5() {
    if (getAutoRemove()) {
        remove();
    }
    // Unchecked: close() is the checked way, and this one runs after a
    // failure or for a file that was only read. The file's identifier goes
    // while the datasets are still open, so that HDF5 closes the file when
    // the last of them closes: after a failed flush, HDF5 1.10 fails every
    // later flush, and a failed close of a file's identifier leaves it to
    // HDF5's exit handler, which crashes on it. The driver keeps from HDF5
    // what fails from now on.
    fileState_->keepFailures = true;
    HDF5Section lock(GlobalSynchro::singleton().getSynchro());
    file_.close();
}

// HDF5 looks the name up itself too (it resolves links to the file): in a
// directory given, a name that reaches the file through the descriptor.
std::string StorageHDF5Factory::StorageHDF5::hdf5Name() const {
    return directory_ < 0 ? path_ : system::impl::pathInDirectory(directory_, lastComponent(path_), path_);
}

void StorageHDF5Factory::StorageHDF5::remove() {
    if (directory_ < 0) {
        System::file().remove(path_);
    } else {
        ::unlinkat(directory_, lastComponent(path_).c_str(), 0);
    }
}

void StorageHDF5Factory::StorageHDF5::close() {
    if (!file_.valid()) {
        return;
    }
    system::ISynchronizer* synchro = GlobalSynchro::singleton().getSynchro();
    {
        HDF5Section lock(synchro);
        // A write that failed where nobody could report it (a destructor).
        if (!fileState_->writeFailure.empty()) {
            throw system::Exception("%s", fileState_->writeFailure.c_str());
        }
        // First, while the datasets are open: their chunk caches hold data
        // that a failed write in H5Dclose would drop without a word.
        hdf5RunKept(fileState_.get(), "H5Fflush", path_, [&] { return H5Fflush(file_.get(), H5F_SCOPE_LOCAL); });
    }
    // Every collection of the tree closes its dataset; what fails from now
    // on is kept by the file's driver and thrown below.
    fileState_->keepFailures = true;
    setRoot(nullptr);
    HDF5Section lock(synchro);
    const ssize_t open = H5Fget_obj_count(file_.get(), H5F_OBJ_DATASET | H5F_OBJ_GROUP | H5F_OBJ_DATATYPE |
                                                            H5F_OBJ_ATTR | H5F_OBJ_LOCAL);
    if (open != 0) {
        // HDF5 would close the file only when they close, unchecked.
        throw system::Exception("cannot close %s: %lld of its objects are still open", path_.c_str(),
                                static_cast<long long>(open));
    }
    hdf5RunKept(fileState_.get(), "H5Fclose", path_, [&] { return file_.close(); });
}

StorageHDF5Factory::GlobalSynchro& StorageHDF5Factory::GlobalSynchro::singleton() {
    static GlobalSynchro instance;
    return instance;
}

StorageHDF5Factory::GlobalSynchro::GlobalSynchro() {
    system::setCounted(synchro_, System::thread().newSynchronizer());
}

StorageHDF5Factory::GlobalSynchro::~GlobalSynchro() {
    system::setCounted(synchro_, static_cast<system::ISynchronizer*>(nullptr));
}

StorageHDF5Factory::StorageHDF5& StorageHDF5Factory::storageOf(ICell* cell) {
    auto* storage = dynamic_cast<StorageHDF5*>(ICell::getRoot(cell));
    if (storage == nullptr) {
        throw system::Exception("cell %s does not belong to an HDF5 storage",
                                cell != nullptr ? cell->getId().c_str() : "(null)");
    }
    return *storage;
}

void StorageHDF5Factory::makeGroup(StorageHDF5& storage, const std::string& path) {
    HDF5Section lock(GlobalSynchro::singleton().getSynchro());
    if (storage.isReadOnly()) {
        return;
    }
    const std::string where = path + " in " + storage.getPath();
    const bool exists = hdf5LinkExists(storage.getFileId(), path);
    hdf5CheckKept(storage.getFileState().get(), "H5Lexists", where);
    if (exists) {
        return;
    }
    errno = 0;
    HDF5Handle group = HDF5Handle::group(
        H5Gcreate2(storage.getFileId(), path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    const int error = errno;
    hdf5CheckKept(storage.getFileState().get(), "H5Gcreate2", where);
    if (!group.valid()) {
        hdf5Failure("H5Gcreate2", where, error);
    }
}

Group* StorageHDF5Factory::createGroup(ICell* parent, const std::string& name) {
    StorageHDF5& storage = storageOf(parent);
    auto* group = new Group(storage.getFactory(), parent, name);
    if (!name.empty()) {
        try {
            makeGroup(storage, group->getFullId('/'));
        } catch (...) {
            delete group;
            throw;
        }
    }
    return group;
}

}  // namespace tyko::core::tools::storage::impl
