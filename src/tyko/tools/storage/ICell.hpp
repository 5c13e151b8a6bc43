// ICell: a node of the storage tree (storage, group, partition, collection).
// A cell knows its parent (a plain back pointer: trees are owned downwards)
// and its own id; its full id with '/' is the path the HDF5 back-end uses.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

#include <string>

namespace tyko::core::tools::storage {

class ICell : public virtual system::ISmartPointer {
public:
    ~ICell() override {}

    virtual ICell* getParent() const = 0;
    virtual const std::string& getId() const = 0;
    // The parent's own id, the separator and this cell's id; a cell without
    // parent gives its own id.
    virtual std::string getFullId(char separator) const = 0;
    // Removes the medium of this cell and of everything below it.
    virtual void remove() = 0;

    // The top cell of the tree holding `cell` (its storage); null for null.
    static ICell* getRoot(ICell* cell) {
        while (cell != nullptr && cell->getParent() != nullptr) {
            cell = cell->getParent();
        }
        return cell;
    }
};

}  // namespace tyko::core::tools::storage
