#include "tyko/tools/storage/impl/StorageHDF5.hpp"

#include "tyko/system/System.hpp"

#include <cerrno>
#include <cstring>

namespace tyko::core::tools::storage::impl {

using system::impl::System;

StorageHDF5Factory::StorageHDF5::StorageHDF5(StorageMode_e mode, const std::string& name, bool deleteIfExist,
                                             bool autoRemove)
    : Storage(mode, name, autoRemove), name_(name) {
    const std::string withExtension = name + ".h5";
    HDF5Section lock(GlobalSynchro::singleton().getSynchro());

    if (deleteIfExist) {
        // A build always writes a new file, never an old one found by name,
        // and creates it exclusively: never through what another process
        // put at the name since.
        System::file().remove(withExtension);
        H5check_version(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE);
        path_ = withExtension;
        const HDF5Handle access = hdf5FileAccess(fileState_);
        errno = 0;
        fileState_->keepFailures = true;
        file_ = HDF5Handle::file(H5Fcreate(path_.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, access.get()));
        const int error = fileState_->error != 0 ? fileState_->error : errno;
        if (!file_.valid() || fileState_->error != 0) {
            file_.close();
            if (fileState_->created) {
                System::file().remove(path_);
            }
            throw system::Exception("cannot create HDF5 file %s%s%s", path_.c_str(), error != 0 ? ": " : "",
                                    error != 0 ? std::strerror(error) : "");
        }
        fileState_->keepFailures = false;
        return;
    }

    if (System::file().doesExist(withExtension)) {
        path_ = withExtension;
    } else if (System::file().doesExist(name)) {
        path_ = name;
    } else {
        throw system::Exception("cannot open storage %s: neither %s nor %s exists", name.c_str(),
                                withExtension.c_str(), name.c_str());
    }
    readOnly_ = true;
    const HDF5Handle access = hdf5FileAccess(fileState_);
    file_ = HDF5Handle::file(H5Fopen(path_.c_str(), H5F_ACC_RDONLY, access.get()));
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

void StorageHDF5Factory::StorageHDF5::remove() { System::file().remove(path_); }

void StorageHDF5Factory::StorageHDF5::close() {
    if (!file_.valid()) {
        return;
    }
    system::ISynchronizer* synchro = GlobalSynchro::singleton().getSynchro();
    {
        HDF5Section lock(synchro);
        // A write that failed where nobody could report it (a destructor).
        if (!writeFailure_->empty()) {
            throw system::Exception("%s", writeFailure_->c_str());
        }
        // First, while the datasets are open: their chunk caches hold data
        // that a failed write in H5Dclose would drop without a word.
        hdf5Run("H5Fflush", path_, [&] { return H5Fflush(file_.get(), H5F_SCOPE_LOCAL); });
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
    hdf5Run("H5Fclose", path_, [&] { return file_.close(); });
    if (fileState_->error != 0) {
        throw system::Exception("H5Fclose failed on %s (%s): %s", path_.c_str(), fileState_->call,
                                std::strerror(fileState_->error));
    }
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
    if (storage.isReadOnly() || hdf5LinkExists(storage.getFileId(), path)) {
        return;
    }
    errno = 0;
    HDF5Handle group = HDF5Handle::group(
        H5Gcreate2(storage.getFileId(), path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!group.valid()) {
        hdf5Failure("H5Gcreate2", path + " in " + storage.getPath(), errno);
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
