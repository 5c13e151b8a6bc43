// IterableFile<T> and IteratorFile<T>: the read side of a raw record file
// written by BagFile<T>. The number of records is the file size divided by
// the record size; a trailing partial record is never delivered. Each
// iterator opens the file itself and reads blocks of nbItemsPerRead records,
// so iterators over one file are independent; read() hands blocks of the
// caller's size to the caller's buffer instead, and each read of a range
// (readItems) opens its own, so that several threads read their own ranges
// at once. A read error throws.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/collections/Iterable.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class IteratorFile : public dp::Iterator<T> {
public:
    // A missing file throws "Bad handle" at first() or next().
    IteratorFile(const std::string& filename, std::uint64_t nbItemsPerRead)
        : filename_(filename),
          file_(system::impl::System::file().newFile(filename, "rb")),
          nbItemsPerRead_(std::max<std::uint64_t>(nbItemsPerRead, 1)),
          buffer_(nbItemsPerRead_) {}

    IteratorFile(const IteratorFile&) = delete;
    IteratorFile& operator=(const IteratorFile&) = delete;

    // Restarts from the first record, at any time.
    void first() override {
        if (file_->seeko(0, SEEK_SET) != 0) {
            throw system::ExceptionErrno("IteratorFile %s: seek failed", filename_.c_str());
        }
        nbInBuffer_ = 0;
        indexInBuffer_ = 0;
        done_ = false;
        next();
    }

    void next() override {
        if (nbInBuffer_ == 0) {
            indexInBuffer_ = 0;
            nbInBuffer_ = read(buffer_.data(), buffer_.size());
            if (nbInBuffer_ == 0) {
                done_ = true;
                return;
            }
        }
        *this->currentItem = buffer_[indexInBuffer_];
        --nbInBuffer_;
        ++indexInBuffer_;
    }

    bool isDone() override { return done_; }
    T& item() override { return *this->currentItem; }

    // The walk in blocks, for readers that take many records at once: on an
    // iterator not walked with first() and next(), reads the next records
    // straight into `items`, at most `capacity`, and returns their number,
    // 0 at the end of the file. A read error throws.
    std::size_t read(T* items, std::size_t capacity) {
        const std::size_t n = file_->fread(items, sizeof(T), capacity);
        // A short read before the end of the file is a read error: ending
        // the walk there would drop the file's remaining records unseen.
        if (n < capacity && !file_->isEOF()) {
            throw system::ExceptionErrno("IteratorFile %s: read failed", filename_.c_str());
        }
        return n;
    }

private:
    const std::string filename_;
    std::unique_ptr<system::IFile> file_;
    const std::uint64_t nbItemsPerRead_;
    std::vector<T> buffer_;
    std::size_t nbInBuffer_ = 0;
    std::size_t indexInBuffer_ = 0;
    bool done_ = true;
};

template <typename T>
class IterableFile : public Iterable<T>, public virtual system::SmartPointer {
public:
    IterableFile(const std::string& filename, std::uint64_t nbItemsPerRead)
        : filename_(filename), nbItemsPerRead_(nbItemsPerRead) {}

    dp::Iterator<T>* iterator() override { return new IteratorFile<T>(filename_, nbItemsPerRead_); }

    // Whole records only; 0 for a missing file.
    std::int64_t getNbItems() override {
        return static_cast<std::int64_t>(system::impl::System::file().getSize(filename_) / sizeof(T));
    }

    bool canReadItems() override { return true; }
    std::uint64_t readItems(T* buffer, std::uint64_t start, std::uint64_t count) override {
        const auto stored = static_cast<std::uint64_t>(getNbItems());
        const std::uint64_t n = start < stored ? std::min(count, stored - start) : 0;
        if (n == 0) {
            return 0;
        }
        std::unique_ptr<system::IFile> file(system::impl::System::file().newFile(filename_, "rb"));
        if (file->seeko(start * sizeof(T), SEEK_SET) != 0) {
            throw system::ExceptionErrno("IterableFile %s: seek failed", filename_.c_str());
        }
        if (file->fread(buffer, sizeof(T), n) != n) {
            throw system::ExceptionErrno("IterableFile %s: read failed", filename_.c_str());
        }
        return n;
    }

private:
    const std::string filename_;
    const std::uint64_t nbItemsPerRead_;
};

}  // namespace tyko::core::tools::collections::impl
