/*
 * Builds and tears down the storage tree, with the factory's mode picking the back-end of each
 * node. A storage makes its root group on first request, and groups make and keep their children
 * from there. Removal and destruction walk the same lists downwards: removal deletes media and
 * leaves the nodes, destruction drops the references.
 */
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::core::tools::storage::impl {

Storage* StorageFactory::createStorage(const std::string& name, bool deleteIfExist, bool autoRemove,
                                       int directory) {
    switch (mode_) {
        case STORAGE_FILE:
            // deleteIfExist and directory have no effect in this mode.
            return new Storage(STORAGE_FILE, name, autoRemove);
        case STORAGE_HDF5:
            return new StorageHDF5Factory::StorageHDF5(STORAGE_HDF5, name, deleteIfExist, autoRemove, directory);
    }
    throw system::Exception("Unknown mode in StorageFactory::createStorage");
}

Group* StorageFactory::createGroup(ICell* parent, const std::string& name) {
    switch (mode_) {
        case STORAGE_FILE:
            return StorageFileFactory::createGroup(parent, name);
        case STORAGE_HDF5:
            return StorageHDF5Factory::createGroup(parent, name);
    }
    throw system::Exception("Unknown mode in StorageFactory::createGroup");
}

Group::~Group() {
    for (ICell* cell : collections_) {
        cell->forget();
    }
    for (ICell* cell : partitions_) {
        cell->forget();
    }
    for (Group* group : groups_) {
        group->forget();
    }
}

Group& Group::getGroup(const std::string& name) {
    for (Group* group : groups_) {
        if (group->getId() == name) {
            return *group;
        }
    }
    // Grown before the group is made, so push_back cannot throw and leak a group no list holds
    // yet.
    groups_.reserve(groups_.size() + 1);
    Group* group = factory_->createGroup(this, name);
    groups_.push_back(group);
    group->use();
    return *group;
}

void Group::remove() {
    for (ICell* cell : collections_) {
        cell->remove();
    }
    for (ICell* cell : partitions_) {
        cell->remove();
    }
    for (Group* group : groups_) {
        group->remove();
    }
}

Storage::Storage(StorageMode_e mode, const std::string& name, bool autoRemove)
    : Cell(nullptr, ""), autoRemove_(autoRemove) {
    (void)name;
    // A factory of its own, so the tree does not depend on the one that made this storage.
    system::setCounted(factory_, new StorageFactory(mode));
}

Storage::~Storage() {
    // Root first: groups keep a plain, uncounted pointer to the factory.
    setRoot(nullptr);
    system::setCounted(factory_, static_cast<StorageFactory*>(nullptr));
}

Group& Storage::getRoot() {
    if (root_ == nullptr) {
        setRoot(factory_->createGroup(this, ""));
    }
    return *root_;
}

Group& Storage::getGroup(const std::string& name) {
    return name.empty() ? getRoot() : getRoot().getGroup(name);
}

// Reaches only nodes made through this tree; media left by an earlier storage stay.
void Storage::remove() { getRoot().remove(); }

}  // namespace tyko::core::tools::storage::impl
