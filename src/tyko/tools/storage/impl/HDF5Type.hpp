// The HDF5 element type of each record type a collection holds. The same type
// creates the dataset and serves as memory type of every write and read, so
// records pass between memory and file byte for byte.
//
// Records that describe themselves (k-mer counts, histogram entries) provide
// a static hdf5(bool&) building their compound type; bytes and k-mer values
// are mapped here. The wide values are copies of the native signed int with
// their precision raised to 64*N bits, which HDF5 widens to 8*N bytes: stored
// graph files depend on exactly these types.
#pragma once

#include "tyko/tools/math/LargeInt.hpp"
#include "tyko/tools/math/NativeInt8.hpp"

#include <hdf5.h>

#include <cstddef>

namespace tyko::core::tools::storage::impl {

template <typename T>
struct HDF5Type {
    // A new type owned by the caller.
    static hid_t create() {
        bool isCompound = false;
        return T::hdf5(isCompound);
    }
};

template <>
struct HDF5Type<math::NativeInt8> {
    static hid_t create() { return H5Tcopy(H5T_NATIVE_UINT8); }
};

template <std::size_t N>
struct HDF5Type<math::LargeInt<N>> {
    static hid_t create() {
        if constexpr (N == 1) {
            return H5Tcopy(H5T_NATIVE_UINT64);
        } else {
            const hid_t type = H5Tcopy(H5T_NATIVE_INT);
            if (type >= 0 && H5Tset_precision(type, 64 * N) < 0) {
                H5Tclose(type);
                return -1;
            }
            return type;
        }
    }
};

}  // namespace tyko::core::tools::storage::impl
