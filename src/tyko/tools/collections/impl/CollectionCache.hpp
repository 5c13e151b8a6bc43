// CollectionCache<T>: a collection whose writes go through a BagCache<T> in
// front of another collection's bag, and whose reads and remove() are that
// collection's own. The referenced collection must outlive the cache.
#pragma once

#include "tyko/tools/collections/impl/BagCache.hpp"
#include "tyko/tools/collections/impl/CollectionAbstract.hpp"

#include <cstdint>

namespace tyko::core::tools::collections::impl {

template <typename T>
class CollectionCache : public CollectionAbstract<T>, public system::SmartPointer {
public:
    CollectionCache(Collection<T>& collection, std::uint64_t capacity, system::ISynchronizer* synchro)
        : CollectionAbstract<T>(nullptr, collection.iterable()), collection_(collection) {
        this->setBag(new BagCache<T>(collection.bag(), capacity, synchro));
    }

    void remove() override { collection_.remove(); }

    Collection<T>& getCollection() const { return collection_; }

private:
    Collection<T>& collection_;
};

}  // namespace tyko::core::tools::collections::impl
