// Partition<T>: a group of the storage tree holding n collections of T, made
// all at once and named "0" to "n-1". Writers spread items over them (through
// a PartitionCache), readers take them one by one. In flat-file mode
// collection i is the file "tmp.<i>"; in HDF5 mode the dataset
// "<partition path>/<i>".
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tyko::core::tools::storage::impl {

template <typename T>
class Partition : public Group {
public:
    Partition(StorageFactory* factory, ICell* parent, const std::string& name, std::size_t nbCollections)
        : Group(factory, parent, name) {
        system::setCounted(synchro_, system::impl::System::thread().newSynchronizer());
        collections_.reserve(nbCollections);
        try {
            for (std::size_t i = 0; i < nbCollections; ++i) {
                CollectionNode<T>* node = factory->createCollection<T>(this, std::to_string(i), synchro_);
                node->use();
                collections_.push_back(node);
            }
        } catch (...) {
            release();
            throw;
        }
    }

    ~Partition() override { release(); }

    std::size_t size() const { return collections_.size(); }

    CollectionNode<T>& operator[](std::size_t index) {
        if (index >= collections_.size()) {
            throw system::Exception("Partition %s: no collection %zu (size %zu)", getId().c_str(), index,
                                    collections_.size());
        }
        return *collections_[index];
    }

    // Deletes the media of every member, then those of the group part.
    void remove() override {
        for (CollectionNode<T>* node : collections_) {
            node->remove();
        }
        Group::remove();
    }

private:
    void release() {
        for (CollectionNode<T>* node : collections_) {
            node->forget();
        }
        collections_.clear();
        system::setCounted(synchro_, static_cast<system::ISynchronizer*>(nullptr));
    }

    std::vector<CollectionNode<T>*> collections_;
    system::ISynchronizer* synchro_ = nullptr;
};

}  // namespace tyko::core::tools::storage::impl
