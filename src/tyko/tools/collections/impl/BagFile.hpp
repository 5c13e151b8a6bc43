// BagFile<T>: appends raw records (the item's in-memory image, padding
// included) to a file created empty at construction. Working storage only:
// records are read back in the same run through IteratorFile<T>.
//
// A bag made to rewrite a file (REWRITE) writes over the file left at its
// path from its first byte on, keeping the file's pages in the page cache,
// and each flush() and the destructor cut the file after the bytes written
// (through its descriptor: a file removed meanwhile is cut all the same):
// rewriting a large file costs copies only, where a new one has the kernel
// find, clear and later free a page for every 4 KB.
//
// Every write, flush and cut is checked: a full disk throws instead of
// losing records. The destructor cuts and closes the file and, since it
// cannot throw, keeps a failed cut, which would leave earlier bytes to be
// read back as records, or a failed close, which may have lost records, for
// the work that made the file to report (DeferredFailure); call flush()
// first to learn of the other failures as exceptions.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/DeferredFailure.hpp"
#include "tyko/tools/collections/Bag.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class BagFile : public Bag<T>, public system::SmartPointer {
public:
    enum Mode { CREATE, REWRITE };

    // CREATE deletes any file at `filename`, then creates it empty ("wb+");
    // REWRITE opens the file there for writing from its start ("rb+"), or
    // creates it when there is none. A path that cannot be created throws
    // "Bad handle" at the first insert or flush.
    explicit BagFile(const std::string& filename, Mode mode = CREATE) : filename_(filename) {
        system::IFileSystem& files = system::impl::System::file();
        rewrite_ = mode == REWRITE && files.doesExist(filename_);
        if (!rewrite_) {
            files.remove(filename_);
        }
        file_.reset(files.newFile(filename_, rewrite_ ? "rb+" : "wb+"));
    }

    ~BagFile() override {
        try {
            // Whatever was flushed, the earlier content beyond the records goes.
            if (rewrite_) {
                file_->truncate(written_);
            }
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
        if (rewrite_) {
            file_->truncate(written_);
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
        written_ += n * sizeof(T);
    }

    const std::string filename_;
    std::unique_ptr<system::IFile> file_;
    // Whether the file is rewritten, and the bytes written into it.
    bool rewrite_ = false;
    std::uint64_t written_ = 0;
};

}  // namespace tyko::core::tools::collections::impl
