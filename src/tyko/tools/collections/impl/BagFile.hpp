// BagFile<T>: appends raw records (the item's in-memory image, padding
// included) to a file created empty at construction. Working storage only:
// records are read back in the same run through IteratorFile<T>.
//
// Every write and flush is checked: a full disk throws instead of losing
// records. The destructor closes the file and, since it cannot throw, keeps
// a failed close, which may have lost records, for the work that made the
// file to report (DeferredFailure); call flush() first to learn of the
// other failures as exceptions.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/DeferredFailure.hpp"
#include "tyko/tools/collections/Bag.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class BagFile : public Bag<T>, public system::SmartPointer {
public:
    // Deletes any file at `filename`, then creates it empty ("wb+"). A path
    // that cannot be created throws "Bad handle" at the first insert or flush.
    explicit BagFile(const std::string& filename) : filename_(filename) {
        system::impl::System::file().remove(filename_);
        file_.reset(system::impl::System::file().newFile(filename_, "wb+"));
    }

    ~BagFile() override {
        try {
            file_->close();
        } catch (const system::Exception& e) {
            system::impl::DeferredFailure::record(e.getMessage());
        }
    }

    BagFile(const BagFile&) = delete;
    BagFile& operator=(const BagFile&) = delete;

    void insert(const T& item) override { write(&item, 1); }

    void insert(const std::vector<T>& items, std::size_t n) override {
        write(items.data(), n == 0 ? items.size() : std::min(n, items.size()));
    }

    void insert(const T* items, std::size_t n) override { write(items, n); }

    void flush() override {
        if (file_->flush() != 0) {
            throw system::ExceptionErrno("BagFile %s: flush failed", filename_.c_str());
        }
    }

private:
    void write(const T* items, std::size_t n) {
        if (n == 0) {
            return;
        }
        if (file_->fwrite(items, sizeof(T), n) != n) {
            throw system::ExceptionErrno("BagFile %s: write failed", filename_.c_str());
        }
    }

    const std::string filename_;
    std::unique_ptr<system::IFile> file_;
};

}  // namespace tyko::core::tools::collections::impl
