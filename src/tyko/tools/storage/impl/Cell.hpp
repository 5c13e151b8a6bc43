// Cell: the parent pointer and id shared by every node of the storage tree.
#pragma once

#include "tyko/tools/storage/ICell.hpp"

#include <string>

namespace tyko::core::tools::storage::impl {

class Cell : public virtual ICell, public system::SmartPointer {
public:
    Cell(ICell* parent, const std::string& id) : parent_(parent), id_(id) {}
    ~Cell() override { parent_ = nullptr; }

    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    ICell* getParent() const override { return parent_; }
    const std::string& getId() const override { return id_; }

    std::string getFullId(char separator) const override {
        if (parent_ == nullptr) {
            return id_;
        }
        // The parent's whole path rather than its own id, so cells below the
        // first level still get their path from the top; where the parent's
        // path already ends in the separator (the root group's "/") it is
        // not doubled, which keeps "/", "/zev" and "/parts" as they are.
        std::string path = parent_->getFullId(separator);
        if (path.empty() || path.back() != separator) {
            path += separator;
        }
        return path + id_;
    }

private:
    ICell* parent_;
    const std::string id_;
};

}  // namespace tyko::core::tools::storage::impl
