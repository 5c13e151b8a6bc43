// The storage tree: a Storage at the top, one root group below it, groups
// nested by name, and collection nodes and partitions as leaves.
//
// The storage's StorageFactory decides by the mode which back-end makes each
// node: STORAGE_FILE keeps every collection in a flat file "tmp.<name>" of
// the working directory (groups exist in memory only), STORAGE_HDF5 keeps the
// whole tree in one HDF5 file. Typical use:
//
//     LocalCounted<Storage> storage(factory.createStorage("graph", false, false));
//     auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
//
// Ownership goes downwards only: the storage holds its factory and root
// group, each group holds what it made; parent pointers are not counted.
// The tree takes no lock: it is built and walked from one thread.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/tools/collections/impl/CollectionAbstract.hpp"
#include "tyko/tools/storage/impl/Cell.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tyko::core::system {
class ISynchronizer;
}

namespace tyko::core::tools::storage::impl {

enum StorageMode_e : std::int32_t { STORAGE_FILE = 0, STORAGE_HDF5 = 1 };

class Storage;
class Group;
template <typename T>
class CollectionNode;
template <typename T>
class Partition;
class StorageFileFactory;
class StorageHDF5Factory;

// Makes every storage, group, collection and partition of a tree with the
// back-end of its mode; any mode other than 0 and 1 is refused when asked to
// make something.
class StorageFactory : public system::SmartPointer {
public:
    explicit StorageFactory(StorageMode_e mode) : mode_(mode) {}

    StorageMode_e getMode() const { return mode_; }

    // With `directory`, the descriptor of an open directory, an HDF5 file
    // is opened or created at the last component of `name` in that
    // directory, wherever it is now; `name` is what messages show. The
    // flat-file back-end keeps its files where its collections say.
    Storage* createStorage(const std::string& name, bool deleteIfExist, bool autoRemove, int directory = -1);
    Group* createGroup(ICell* parent, const std::string& name);

    template <typename T>
    CollectionNode<T>* createCollection(ICell* parent, const std::string& name,
                                        system::ISynchronizer* synchro);

    template <typename T>
    Partition<T>* createPartition(ICell* parent, const std::string& name, std::size_t nbCollections);

private:
    StorageMode_e mode_;
};

class Group : public Cell {
public:
    Group(StorageFactory* factory, ICell* parent, const std::string& name)
        : Cell(parent, name), factory_(factory) {}
    ~Group() override;

    // The child group of that id, made on first use and kept.
    Group& getGroup(const std::string& name);

    // A new node on every call (no lookup); the group keeps it, so the
    // reference is borrowed for as long as the group lives.
    template <typename T>
    CollectionNode<T>& getCollection(const std::string& name);

    template <typename T>
    Partition<T>& getPartition(const std::string& name, std::size_t nbCollections);

    // Removes the media of every collection, partition and child group made
    // here; the objects themselves stay.
    void remove() override;

protected:
    StorageFactory* getFactory() const { return factory_; }

private:
    StorageFactory* factory_;
    std::vector<ICell*> collections_;
    std::vector<ICell*> partitions_;
    std::vector<Group*> groups_;
};

// A leaf of the tree: a cell that is a Collection<T> and forwards every
// operation to the back-end collection it wraps.
template <typename T>
class CollectionNode : public Cell, public collections::impl::CollectionAbstract<T> {
public:
    CollectionNode(StorageFactory* factory, ICell* parent, const std::string& id,
                   collections::Collection<T>* ref)
        : Cell(parent, id),
          collections::impl::CollectionAbstract<T>(ref->bag(), ref->iterable()),
          factory_(factory) {
        setRef(ref);
    }

    ~CollectionNode() override { setRef(nullptr); }

    void setRef(collections::Collection<T>* ref) { system::setCounted(ref_, ref); }
    collections::Collection<T>* getRef() const { return ref_; }

    void remove() override { ref_->remove(); }
    void addProperty(const std::string& key, std::string value) override {
        ref_->addProperty(key, std::move(value));
    }
    std::string getProperty(const std::string& key) override { return ref_->getProperty(key); }

private:
    StorageFactory* factory_;
    collections::Collection<T>* ref_ = nullptr;
};

// The top cell: null parent and empty id whatever its name. The plain
// storage serves the flat-file mode; StorageHDF5 derives from it.
class Storage : public Cell {
public:
    Storage(StorageMode_e mode, const std::string& name, bool autoRemove);
    ~Storage() override;

    // The root group, made on first use (no HDF5 call: the file's root
    // group always exists).
    Group& getRoot();
    void setRoot(Group* root) { system::setCounted(root_, root); }

    // The empty name gives the root group, any other a child of the root.
    Group& getGroup(const std::string& name);

    void remove() override;

    // Puts what was written on disk and closes the media, throwing when that
    // fails; the storage is of no further use. Flat-file collections write
    // and close their files themselves: nothing to do here.
    virtual void close() {}

    StorageFactory* getFactory() const { return factory_; }
    bool getAutoRemove() const { return autoRemove_; }

    // Flat-file mode: the directory of the collection files made from now
    // on; empty (the default) for the working directory.
    void setDirectory(const std::string& directory) { directory_ = directory; }
    const std::string& getDirectory() const { return directory_; }

    // Flat-file mode: whether the collections made from now on write over
    // the files an earlier storage left at their paths, keeping their pages
    // (see BagFile), rather than creating them anew; false by default.
    void setRewriteFiles(bool rewrite) { rewriteFiles_ = rewrite; }
    bool getRewriteFiles() const { return rewriteFiles_; }

private:
    StorageFactory* factory_ = nullptr;
    Group* root_ = nullptr;
    bool autoRemove_;
    std::string directory_;
    bool rewriteFiles_ = false;
};

namespace detail {
// Defers the lookup of a back-end's members to instantiation, so this header
// needs only their declarations and the back-ends may include it.
template <typename Backend, typename T>
struct Deferred {
    using type = Backend;
};
}  // namespace detail

template <typename T>
CollectionNode<T>* StorageFactory::createCollection(ICell* parent, const std::string& name,
                                                    system::ISynchronizer* synchro) {
    switch (mode_) {
        case STORAGE_FILE:
            return detail::Deferred<StorageFileFactory, T>::type::template createCollection<T>(parent, name,
                                                                                               synchro);
        case STORAGE_HDF5:
            return detail::Deferred<StorageHDF5Factory, T>::type::template createCollection<T>(parent, name,
                                                                                               synchro);
    }
    throw system::Exception("Unknown mode in StorageFactory::createCollection");
}

template <typename T>
Partition<T>* StorageFactory::createPartition(ICell* parent, const std::string& name,
                                              std::size_t nbCollections) {
    switch (mode_) {
        case STORAGE_FILE:
            return detail::Deferred<StorageFileFactory, T>::type::template createPartition<T>(parent, name,
                                                                                              nbCollections);
        case STORAGE_HDF5:
            return detail::Deferred<StorageHDF5Factory, T>::type::template createPartition<T>(parent, name,
                                                                                              nbCollections);
    }
    throw system::Exception("Unknown mode in StorageFactory::createPartition");
}

template <typename T>
CollectionNode<T>& Group::getCollection(const std::string& name) {
    collections_.reserve(collections_.size() + 1);  // no leak if the list cannot grow
    CollectionNode<T>* node = factory_->createCollection<T>(this, name, nullptr);
    collections_.push_back(node);
    node->use();
    return *node;
}

template <typename T>
Partition<T>& Group::getPartition(const std::string& name, std::size_t nbCollections) {
    partitions_.reserve(partitions_.size() + 1);
    Partition<T>* partition = factory_->createPartition<T>(this, name, nbCollections);
    partitions_.push_back(partition);
    partition->use();
    return *partition;
}

}  // namespace tyko::core::tools::storage::impl

// The back-ends complete the types the templates above instantiate.
#include "tyko/tools/storage/impl/Partition.hpp"
#include "tyko/tools/storage/impl/StorageFile.hpp"
#include "tyko/tools/storage/impl/StorageHDF5.hpp"
