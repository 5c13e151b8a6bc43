/*
 * Wraps HDF5 identifiers, error reporting and link lookup: a handle releases its identifier
 * through its closer, a section silences HDF5's automatic error printing while it lives, and
 * failed calls become exceptions.
 */
#include "tyko/tools/storage/impl/HDF5Handle.hpp"

#include "tyko/system/Exception.hpp"

#include <cstring>

namespace tyko::core::tools::storage::impl {

HDF5Handle& HDF5Handle::operator=(HDF5Handle&& other) noexcept {
    if (this != &other) {
        close();
        id_ = other.id_;
        closer_ = other.closer_;
        other.id_ = -1;
    }
    return *this;
}

// The identifier is dropped even if the closer fails, so a second call does nothing and returns 0.
herr_t HDF5Handle::close() {
    herr_t status = 0;
    if (id_ >= 0 && closer_ != nullptr) {
        status = closer_(id_);
    }
    id_ = -1;
    return status;
}

HDF5Section::HDF5Section(system::ISynchronizer* synchro) : lock_(synchro) {
    H5Eget_auto2(H5E_DEFAULT, &report_, &reportData_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// Runs before lock_ is destroyed, so the saved reporting is restored first.
HDF5Section::~HDF5Section() { H5Eset_auto2(H5E_DEFAULT, report_, reportData_); }

void hdf5Failure(const char* call, const std::string& object, int error) {
    if (error != 0) {
        throw system::Exception("%s failed on %s: %s", call, object.c_str(), std::strerror(error));
    }
    throw system::Exception("%s failed on %s", call, object.c_str());
}

// H5Lexists needs every parent to exist, so prefixes are tested in turn: "a//b" tests "/a", then
// "/a/b". An empty path or "/" gives false.
bool hdf5LinkExists(hid_t location, const std::string& path) {
    std::string prefix;
    std::size_t start = 0;
    bool any = false;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            prefix += "/" + path.substr(start, end - start);
            if (H5Lexists(location, prefix.c_str(), H5P_DEFAULT) <= 0) {
                return false;
            }
            any = true;
        }
        start = end + 1;
    }
    return any;
}

}  // namespace tyko::core::tools::storage::impl
