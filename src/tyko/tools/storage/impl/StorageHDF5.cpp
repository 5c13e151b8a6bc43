#include "tyko/tools/storage/impl/StorageHDF5.hpp"

#include "tyko/system/System.hpp"

namespace tyko::core::tools::storage::impl {

using system::impl::System;

StorageHDF5Factory::StorageHDF5::StorageHDF5(StorageMode_e mode, const std::string& name, bool deleteIfExist,
                                             bool autoRemove)
    : Storage(mode, name, autoRemove), name_(name) {
    const std::string withExtension = name + ".h5";
    system::LocalSynchronizer lock(GlobalSynchro::singleton().getSynchro());
    // Our own exceptions below say what failed; HDF5's report would only
    // repeat it.
    HDF5Quiet quiet;

    if (deleteIfExist) {
        // A build always writes a new file, never an old one found by name.
        System::file().remove(withExtension);
        H5check_version(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE);
        path_ = withExtension;
        file_ = HDF5Handle::file(H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
        if (!file_.valid()) {
            throw system::Exception("cannot create HDF5 file %s", path_.c_str());
        }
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
    file_ = HDF5Handle::file(H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (!file_.valid()) {
        throw system::Exception("cannot open %s: not a readable HDF5 file", path_.c_str());
    }
}

StorageHDF5Factory::StorageHDF5::~StorageHDF5() {
    if (getAutoRemove()) {
        remove();
    }
    // Datasets still open keep the file open inside HDF5 until they close.
    system::LocalSynchronizer lock(GlobalSynchro::singleton().getSynchro());
    file_.close();
}

void StorageHDF5Factory::StorageHDF5::remove() { System::file().remove(path_); }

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
    system::LocalSynchronizer lock(GlobalSynchro::singleton().getSynchro());
    if (storage.isReadOnly() || hdf5LinkExists(storage.getFileId(), path)) {
        return;
    }
    HDF5Handle group = HDF5Handle::group(
        H5Gcreate2(storage.getFileId(), path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!group.valid()) {
        hdf5Failure("H5Gcreate2", path);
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
