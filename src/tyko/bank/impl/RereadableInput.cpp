/*
 * Reads a file by absolute position through one descriptor that stays open for the object's life.
 * The constructor admits only a regular file or a directory and notes the size; read() is readAt()
 * at a private offset, so rewind() only resets that offset. The noted size lets readAt() tell a
 * normal end from a file cut short.
 */
#include "tyko/bank/impl/RereadableInput.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

RereadableInput::RereadableInput(const std::string& path) : path_(path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        throw system::ExceptionErrno("error opening file: %s", path.c_str());
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        // close() may change errno, so the fstat failure is put back before the exception is
        // built.
        const int error = errno;
        ::close(fd_);
        errno = error;
        throw system::ExceptionErrno("error opening file: %s", path.c_str());
    }
    // A throwing constructor never runs the destructor, so each refusal closes the descriptor
    // itself.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        ::close(fd_);
        throw system::Exception("cannot read %s: not a regular file; the reads are read twice", path.c_str());
    }
    // Regular files ignore the flag; cleared all the same so that reads block as usual.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = static_cast<std::uint64_t>(status.st_size);
}

RereadableInput::~RereadableInput() { ::close(fd_); }

std::size_t RereadableInput::read(void* buffer, std::size_t size) {
    // If readAt() throws, offset_ has not moved.
    const std::size_t done = readAt(buffer, size, offset_);
    offset_ += done;
    return done;
}

std::size_t RereadableInput::readAt(void* buffer, std::size_t size, std::uint64_t offset) const {
    auto* to = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // pread may return less than asked: 60 bytes of 100 leave 40 to fetch at offset + 60.
        const ssize_t count = ::pread(fd_, to + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw system::ExceptionErrno("error reading file: %s", path_.c_str());
        }
        if (count == 0) {
            if (offset + done < size_) {
                throw system::Exception("error reading file: %s (the file shrank while it was read)",
                                        path_.c_str());
            }
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

void RereadableInput::rewind() {
    offset_ = 0;
}

}  // namespace tyko::core::bank::impl
