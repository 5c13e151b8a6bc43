// The HDF5 back-end of the storage tree: the storage is one HDF5 file, a
// group an HDF5 group, a collection a dataset (CollectionHDF5), a partition
// an HDF5 group with one dataset per member.
//
// Opening: a storage made with deleteIfExist (a graph build) deletes
// <name>.h5 and creates it anew, exclusively (H5F_ACC_EXCL), writable, through
// HDF5FileDriver. Otherwise it opens <name>.h5, or else the file named exactly
// <name>, read-only; when neither exists it creates nothing and throws. Files
// keep HDF5's default format, so readers of the 1.8 series open them. Given
// an open directory, the file is the last component of the name in it, and
// one made with deleteIfExist is only created (exclusively: at a fresh name,
// such as a PendingFile's); removing it removes it there.
//
// Debian's HDF5 is built thread-safe (H5_HAVE_THREADSAFE): it serialises its
// own calls, and its error settings belong to each thread. An append or a
// block read is a run of calls that must not interleave with another's, so
// every call of this back-end runs under the one process-wide lock of
// GlobalSynchro all the same (which a build without thread safety needs).
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/tools/storage/impl/CollectionHDF5.hpp"
#include "tyko/tools/storage/impl/HDF5FileDriver.hpp"
#include "tyko/tools/storage/impl/HDF5Handle.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <hdf5.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tyko::core::tools::storage::impl {

class StorageHDF5Factory {
public:
    StorageHDF5Factory() = delete;

    class StorageHDF5 : public Storage {
    public:
        StorageHDF5(StorageMode_e mode, const std::string& name, bool deleteIfExist, bool autoRemove,
                    int directory = -1);
        ~StorageHDF5() override;

        // Deletes the file this storage opened or created; it stays open.
        void remove() override;

        // Puts everything written on disk and closes the file, checking
        // every step: throws naming the failed call and the file. Releases
        // the storage's groups and collections, which nobody else may hold
        // any more; the storage is of no further use. A file opened for
        // reading is closed as well.
        void close() override;

        hid_t getFileId() const { return file_.get(); }
        bool isReadOnly() const { return readOnly_; }
        const std::string& getName() const { return name_; }
        // The path of the file actually opened or created.
        const std::string& getPath() const { return path_; }
        const std::shared_ptr<HDF5FileState>& getFileState() const { return fileState_; }

    private:
        std::string hdf5Name() const;

        std::shared_ptr<HDF5FileState> fileState_ = std::make_shared<HDF5FileState>();
        HDF5Handle file_;
        std::string name_;
        std::string path_;
        bool readOnly_ = false;
        // The directory the file is in, -1 for a file found by its path.
        int directory_ = -1;
    };

    // The one lock of every HDF5 call in the process.
    class GlobalSynchro {
    public:
        static GlobalSynchro& singleton();
        system::ISynchronizer* getSynchro() const { return synchro_; }

        GlobalSynchro(const GlobalSynchro&) = delete;
        GlobalSynchro& operator=(const GlobalSynchro&) = delete;

    private:
        GlobalSynchro();
        ~GlobalSynchro();
        system::ISynchronizer* synchro_ = nullptr;
    };

    static Group* createGroup(ICell* parent, const std::string& name);

    // The synchronizer argument is not used: every HDF5 collection locks the
    // process-wide one.
    template <typename T>
    static CollectionNode<T>* createCollection(ICell* parent, const std::string& name,
                                               system::ISynchronizer* synchro) {
        (void)synchro;
        StorageHDF5& storage = storageOf(parent);
        const std::string path = parent->getFullId('/') + "/" + name;
        system::LocalCounted<collections::Collection<T>> collection(
            new CollectionHDF5<T>(storage.getFileId(), path, GlobalSynchro::singleton().getSynchro(),
                                  storage.isReadOnly(), storage.getFileState(), storage.getPath()));
        return new CollectionNode<T>(storage.getFactory(), parent, name, collection.get());
    }

    template <typename T>
    static Partition<T>* createPartition(ICell* parent, const std::string& name, std::size_t nbCollections) {
        StorageHDF5& storage = storageOf(parent);
        makeGroup(storage, parent->getFullId('/') + "/" + name);
        return new Partition<T>(storage.getFactory(), parent, name, nbCollections);
    }

private:
    // The HDF5 storage at the top of the cell's tree; Exception when the
    // cell belongs to no HDF5 storage.
    static StorageHDF5& storageOf(ICell* cell);
    // Creates the HDF5 group at `path` unless it exists or the file is
    // read-only (where the datasets below it are then reported missing).
    static void makeGroup(StorageHDF5& storage, const std::string& path);
};

}  // namespace tyko::core::tools::storage::impl
