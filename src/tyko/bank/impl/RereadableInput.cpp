#include "tyko/bank/impl/RereadableInput.hpp"

#include <sys/stat.h>

#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

void requireRereadable(const std::string& path) {
    struct stat status {};
    // A directory is left to the reader, which reports "Is a directory".
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        throw system::Exception("cannot read %s: not a regular file; the reads are read twice", path.c_str());
    }
}

}  // namespace tyko::core::bank::impl
