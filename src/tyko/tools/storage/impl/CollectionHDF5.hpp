// HDF5 collections: a Collection<T> stored as one dataset of an HDF5 file.
//
// Layout (the graph file's container rules): rank 1, current extent = number
// of items, maximum extent unlimited, chunks of 4096 items, no filter, the
// element type of HDF5Type<T>; properties are variable-length string
// attributes of rank 1 and extent 1. The bag appends whole arrays (use a
// BagCache or a vector to batch single items), the whole chunks of an array
// straight to the file and only its ends through HDF5's chunk cache; the
// iterable reads blocks of 4096 items, or any range the caller asks for
// (readItems). Every HDF5 call
// runs under the synchronizer given at construction (the process-wide
// GlobalSynchro for collections of a storage): HDF5 serialises single calls
// itself (Debian builds it thread-safe), but an append or a block read is a
// run of calls that must not interleave.
//
// An existing dataset may have any layout, chunking and filter HDF5 can
// decode (a copy repacked by h5repack reads as the original). Before its
// first read, a dataset of a file opened for reading is checked to store
// every item its extent claims, in chunks as large as its layout says, so
// nothing is read from an extent or a chunk size that no data backs; only
// datasets that are read are walked. Records are written with the padding bytes between and after
// their members set to zero. A failed call throws; counts advance only when
// the data reached the dataset.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/collections/impl/CollectionAbstract.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/storage/impl/HDF5FileDriver.hpp"
#include "tyko/tools/storage/impl/HDF5Handle.hpp"
#include "tyko/tools/storage/impl/HDF5Type.hpp"

#include <hdf5.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tyko::core::tools::storage::impl {

// What the bag, the iterable and the collection share: the open dataset,
// its element type and the item count. Held through shared_ptr so that the
// dataset stays open as long as any of them (or an iterator) lives.
class DatasetHDF5 {
public:
    using TypeMaker = hid_t (*)();

    // Opens `path` when the file has it, else creates it empty; throws when
    // it can be neither (a read-only storage without it, a failed HDF5 call),
    // when the stored element type is not exactly the one `makeType` gives,
    // and when it is not one-dimensional.
    // A read-only dataset refuses every write. With the file's driver
    // state, a write or read fails too when the driver kept a failure of
    // the file's, and the message of the first failed write is kept there.
    // Messages name the file `fileName`, or HDF5's name of it when empty.
    DatasetHDF5(hid_t file, const std::string& path, system::ISynchronizer* synchro, TypeMaker makeType,
                bool readOnly, std::shared_ptr<HDF5FileState> state, const std::string& fileName);
    ~DatasetHDF5();
    DatasetHDF5(const DatasetHDF5&) = delete;
    DatasetHDF5& operator=(const DatasetHDF5&) = delete;

    // Items from `start` into `buffer`, under the lock; the first read of a
    // read-only dataset checks its stored chunks first.
    void read(void* buffer, std::uint64_t start, std::uint64_t count);
    // Appends `count` items after the dataset's current extent, under the lock.
    void append(const void* items, std::uint64_t count);

    void addProperty(const std::string& key, const std::string& value);
    std::string getProperty(const std::string& key);

    const std::string path;
    // The path and the file, for messages of failed calls.
    const std::string where;
    system::ISynchronizer* const synchro;
    const bool readOnly;
    HDF5Handle type;
    HDF5Handle dataset;
    std::atomic<std::uint64_t> nbItems{0};

private:
    void open(hid_t file, TypeMaker makeType);
    // Refuses a read-only dataset whose stored data does not back its
    // extent or its chunk size; under the lock, once.
    void checkStoredItems();
    // Whether an unfiltered dataset's chunks all hold their items' bytes,
    // checked in time linear in its chunks; false when in doubt.
    bool unfilteredChunksBackItems(std::uint64_t items, hsize_t chunkItems, hsize_t chunkBytes) const;
    bool storageChecked_ = false;
    void refuseWrite() const;
    // Throws the failure the driver kept, naming `call`, which may have read
    // it: called right after every HDF5 call that may read the file, before
    // its result is looked at.
    void checkRead(const char* call) const { hdf5CheckKept(state_.get(), call, where); }
    // Writes `count` items at item `start`, padding zeroed.
    void writeAt(std::uint64_t start, const void* items, std::uint64_t count);
    // Writes `count` items as they are at item `start`: whole chunks
    // directly when the dataset allows it, the rest through HDF5's cache.
    void writeSpan(std::uint64_t start, std::uint64_t count, const void* items);
    // The items of a chunk of an unfiltered chunked dataset, else 0.
    hsize_t unfilteredChunkItems() const;
    // Items of the chunks written directly to the file; 0 when none are.
    hsize_t directChunkItems_ = 0;
    // Runs a write under the lock, recording its failure.
    template <typename Write>
    void writing(Write write);
    std::shared_ptr<HDF5FileState> state_;
    // Byte ranges of an item that belong to no member of its type.
    std::vector<std::pair<std::size_t, std::size_t>> padding_;
    // A record of whole words with padding: its member bits per word.
    std::vector<std::uint64_t> memberWords_;
    // Selects items [start, start + count) and runs the read or write `call`
    // on (memory space, file selection); throws naming the failed call.
    template <typename Call>
    void transfer(std::uint64_t start, std::uint64_t count, Call call, const char* callName);
};

template <typename T>
class BagHDF5 : public collections::Bag<T>, public system::SmartPointer {
public:
    explicit BagHDF5(std::shared_ptr<DatasetHDF5> dataset) : dataset_(std::move(dataset)) {}

    // Appending item by item would extend the dataset per item.
    void insert(const T& item) override {
        (void)item;
        throw "BagHDF5::insert (1)";
    }
    void insert(const std::vector<T>& items, std::size_t n) override {
        (void)items;
        (void)n;
        throw "BagHDF5::insert (2)";
    }
    void insert(const T* items, std::size_t n) override { dataset_->append(items, n); }

    // Appends are in HDF5's hands, which keeps the last chunks in its cache:
    // StorageHDF5::close writes them and checks that. Flushing each dataset
    // here would rewrite its partial last chunk at every flush of a cache
    // in front of it (a third more bytes written for a whole build).
    void flush() override {}

private:
    std::shared_ptr<DatasetHDF5> dataset_;
};

template <typename T>
class IterableHDF5 : public collections::Iterable<T>, public system::SmartPointer {
public:
    static constexpr std::uint64_t BLOCK_SIZE = 4096;

    explicit IterableHDF5(std::shared_ptr<DatasetHDF5> dataset) : dataset_(std::move(dataset)) {}

    dp::Iterator<T>* iterator() override;

    std::int64_t getNbItems() override { return static_cast<std::int64_t>(dataset_->nbItems.load()); }

    // The unchecked form cannot know the buffer's size: refused.
    T* getItems(T*& buffer) override {
        (void)buffer;
        throw system::Exception("getItems on %s needs the buffer's capacity", dataset_->path.c_str());
    }

    // Reads every item into `buffer`, which must hold exactly the stored
    // number of items: a stored count larger than the buffer is refused, and
    // so is a smaller one (the buffer's tail would stay undefined).
    T* getItems(T*& buffer, std::size_t capacity) override {
        const std::uint64_t n = dataset_->nbItems.load();
        if (n != capacity) {
            throw system::Exception("%s holds %llu items, the buffer has room for %llu", dataset_->path.c_str(),
                                    static_cast<unsigned long long>(n),
                                    static_cast<unsigned long long>(capacity));
        }
        retrieveCache(buffer, 0, n);
        return buffer;
    }

    bool canReadItems() override { return true; }
    std::uint64_t readItems(T* buffer, std::uint64_t start, std::uint64_t count) override {
        const std::uint64_t n = dataset_->nbItems.load();
        const std::uint64_t available = start < n ? std::min(count, n - start) : 0;
        return retrieveCache(buffer, start, available);
    }

    std::uint64_t retrieveCache(T* buffer, std::uint64_t start, std::uint64_t count) {
        dataset_->read(buffer, start, count);
        return count;
    }

private:
    std::shared_ptr<DatasetHDF5> dataset_;
};

// Reads its iterable in blocks; sees the items stored when it was made.
template <typename T>
class HDF5Iterator : public dp::Iterator<T> {
public:
    HDF5Iterator(IterableHDF5<T>* iterable, std::uint64_t blockSize)
        : iterable_(iterable),
          blockSize_(std::max<std::uint64_t>(blockSize, 1)),
          buffer_(blockSize_),
          total_(static_cast<std::uint64_t>(iterable->getNbItems())) {
        iterable_->use();
    }
    ~HDF5Iterator() override { iterable_->forget(); }

    void first() override {
        index_ = 0;
        itemsRead_ = 0;
        loadBlock();
    }

    void next() override {
        ++index_;
        if (index_ < itemsInBlock_) {
            *this->currentItem = buffer_[index_];
            done_ = false;
        } else {
            index_ = 0;
            loadBlock();
        }
    }

    bool isDone() override { return done_; }
    T& item() override { return *this->currentItem; }

private:
    void loadBlock() {
        if (itemsRead_ < total_) {
            const std::uint64_t n = std::min(blockSize_, total_ - itemsRead_);
            iterable_->retrieveCache(buffer_.data(), itemsRead_, n);
            itemsInBlock_ = n;
            itemsRead_ += n;
            done_ = false;
            *this->currentItem = buffer_[0];
        } else {
            itemsInBlock_ = 0;
            done_ = true;
        }
    }

    IterableHDF5<T>* iterable_;
    const std::uint64_t blockSize_;
    std::vector<T> buffer_;
    std::uint64_t itemsInBlock_ = 0;
    std::uint64_t index_ = 0;
    bool done_ = true;
    std::uint64_t itemsRead_ = 0;
    const std::uint64_t total_;
};

template <typename T>
dp::Iterator<T>* IterableHDF5<T>::iterator() {
    return new HDF5Iterator<T>(this, BLOCK_SIZE);
}

template <typename T>
class CollectionHDF5 : public collections::impl::CollectionAbstract<T>, public system::SmartPointer {
public:
    // See DatasetHDF5 for opening and creation.
    CollectionHDF5(hid_t file, const std::string& path, system::ISynchronizer* synchro, bool readOnly,
                   std::shared_ptr<HDF5FileState> state = nullptr, const std::string& fileName = "")
        : collections::impl::CollectionAbstract<T>(nullptr, nullptr),
          dataset_(std::make_shared<DatasetHDF5>(file, path, synchro, &HDF5Type<T>::create, readOnly,
                                                 std::move(state), fileName)) {
        this->setBag(new BagHDF5<T>(dataset_));
        this->setIterable(new IterableHDF5<T>(dataset_));
    }

    // The dataset stays in the file.
    void remove() override {}

    // An existing attribute of that key is replaced.
    void addProperty(const std::string& key, std::string value) override { dataset_->addProperty(key, value); }
    // "" when the dataset has no readable string attribute of that key.
    std::string getProperty(const std::string& key) override { return dataset_->getProperty(key); }

private:
    std::shared_ptr<DatasetHDF5> dataset_;
};

}  // namespace tyko::core::tools::storage::impl
