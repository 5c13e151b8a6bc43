/*
 * Works out which file a flat-file collection uses, and finds the storage a cell belongs to by
 * climbing to the top of its tree.
 */
#include "tyko/tools/storage/impl/StorageFile.hpp"

#include <unistd.h>

namespace tyko::core::tools::storage::impl {

Group* StorageFileFactory::createGroup(ICell* parent, const std::string& name) {
    return new Group(storageOf(parent).getFactory(), parent, name);
}

std::string StorageFileFactory::fileName(const std::string& name) {
    // A NUL would cut the path short at c_str(), so two names could share one file.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        throw system::Exception("collection name '%s' is not a single path component", name.c_str());
    }
    return "tmp." + name;
}

std::string StorageFileFactory::filePath(const Storage& storage, const std::string& name) {
    // Name "7" gives "tmp.7" with no directory set, and "d/tmp.7" with directory "d".
    return storage.getDirectory().empty() ? fileName(name) : storage.getDirectory() + "/" + fileName(name);
}

void StorageFileFactory::emptyFile(const Storage& storage, const std::string& name) {
    // A failure leaves the pages to the last close, as without this call.
    (void)::truncate(filePath(storage, name).c_str(), 0);
}

Storage& StorageFileFactory::storageOf(ICell* cell) {
    // The cast gives null when the top cell is not a Storage, such as a group built without a
    // parent.
    auto* storage = dynamic_cast<Storage*>(ICell::getRoot(cell));
    if (storage == nullptr) {
        throw system::Exception("cell %s does not belong to a storage",
                                cell != nullptr ? cell->getId().c_str() : "(null)");
    }
    return *storage;
}

}  // namespace tyko::core::tools::storage::impl
