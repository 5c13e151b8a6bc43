// The flat-file back-end of the storage tree: groups and partitions exist in
// memory only, and a collection named N is the raw record file "tmp.N" of the
// working directory (or of the storage's directory, when it has one), whatever
// storage or group it belongs to. Working storage of graph construction (the
// k-mer partitions of the counting passes).
#pragma once

#include "tyko/tools/storage/impl/CollectionFile.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <cstddef>
#include <string>

namespace tyko::core::tools::storage::impl {

class StorageFileFactory {
public:
    StorageFileFactory() = delete;

    static constexpr std::uint64_t ITEMS_PER_READ = 10000;

    static Group* createGroup(ICell* parent, const std::string& name);

    // The synchronizer is not used: flat-file collections take no lock.
    template <typename T>
    static CollectionNode<T>* createCollection(ICell* parent, const std::string& name,
                                               system::ISynchronizer* synchro) {
        (void)synchro;
        Storage& storage = storageOf(parent);
        system::LocalCounted<collections::Collection<T>> collection(
            new CollectionFile<T>(filePath(storage, name), ITEMS_PER_READ, storage.getRewriteFiles()));
        return new CollectionNode<T>(storage.getFactory(), parent, name, collection.get());
    }

    template <typename T>
    static Partition<T>* createPartition(ICell* parent, const std::string& name, std::size_t nbCollections) {
        return new Partition<T>(storageOf(parent).getFactory(), parent, name, nbCollections);
    }

    // "tmp." followed by the name, which must be one path component so the
    // file stays in the working directory.
    static std::string fileName(const std::string& name);
    // The file of the storage's collection `name`.
    static std::string filePath(const Storage& storage, const std::string& name);

    // Empties the file of the storage's collection `name`, open or not, so
    // that its pages are freed now, on the calling thread: removed, a large
    // file frees them at its last close, on whichever thread that is. Quiet
    // when the file is not there.
    static void emptyFile(const Storage& storage, const std::string& name);

private:
    // The storage at the top of the cell's tree; Exception when there is none.
    static Storage& storageOf(ICell* cell);
};

}  // namespace tyko::core::tools::storage::impl
