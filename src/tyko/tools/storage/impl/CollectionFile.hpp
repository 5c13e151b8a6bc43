// CollectionFile<T>: a collection over one raw record file, a BagFile<T> and
// an IterableFile<T> on the same path. Construction starts from an empty
// file, or, with `rewrite`, writes over the file already there (its records
// are those written once the bag is flushed); remove() deletes it.
// Properties are not kept.
#pragma once

#include "tyko/system/System.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/CollectionAbstract.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"

#include <cstdint>
#include <string>

namespace tyko::core::tools::storage::impl {

template <typename T>
class CollectionFile : public collections::impl::CollectionAbstract<T>, public system::SmartPointer {
public:
    CollectionFile(const std::string& filename, std::uint64_t nbItemsPerRead, bool rewrite = false)
        : collections::impl::CollectionAbstract<T>(nullptr, nullptr), filename_(filename) {
        using Bag = collections::impl::BagFile<T>;
        // The iterable first: it touches nothing, the bag empties the file.
        this->setIterable(new collections::impl::IterableFile<T>(filename, nbItemsPerRead));
        this->setBag(new Bag(filename, rewrite ? Bag::REWRITE : Bag::CREATE));
    }

    // The bag's stream stays open until the bag goes; what it writes after
    // this is lost with the unnamed file.
    void remove() override { system::impl::System::file().remove(filename_); }

private:
    const std::string filename_;
};

}  // namespace tyko::core::tools::storage::impl
