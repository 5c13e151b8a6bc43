#include "tyko/tools/storage/impl/CollectionHDF5.hpp"

#include <cstdlib>

namespace tyko::core::tools::storage::impl {

namespace {

constexpr hsize_t CHUNK_ITEMS = 4096;

// H5Fget_intent tells whether the file was opened for writing.
bool isReadOnly(hid_t file) {
    unsigned intent = 0;
    return H5Fget_intent(file, &intent) >= 0 && (intent & H5F_ACC_RDWR) == 0;
}

HDF5Handle variableString() {
    HDF5Handle type = HDF5Handle::type(H5Tcopy(H5T_C_S1));
    if (!type.valid() || H5Tset_size(type.get(), H5T_VARIABLE) < 0) {
        return HDF5Handle();
    }
    return type;
}

}  // namespace

DatasetHDF5::DatasetHDF5(hid_t file, const std::string& path, system::ISynchronizer* synchro, TypeMaker makeType)
    : path(path), synchro(synchro) {
    system::LocalSynchronizer lock(synchro);
    try {
        open(file, makeType);
    } catch (...) {
        // Close what was opened while the lock is still held.
        dataset.close();
        type.close();
        throw;
    }
}

void DatasetHDF5::open(hid_t file, TypeMaker makeType) {
    type = HDF5Handle::type(makeType());
    if (!type.valid()) {
        hdf5Failure("H5Tcreate", path);
    }

    if (hdf5LinkExists(file, path)) {
        dataset = HDF5Handle::dataset(H5Dopen2(file, path.c_str(), H5P_DEFAULT));
        if (!dataset.valid()) {
            hdf5Failure("H5Dopen2", path);
        }
        // Items pass byte for byte only between identical types; any other
        // stored type would go through HDF5's conversions, which trust the
        // stored type description and overrun their buffers on a damaged one.
        HDF5Handle storedType = HDF5Handle::type(H5Dget_type(dataset.get()));
        if (!storedType.valid() || H5Tequal(storedType.get(), type.get()) <= 0) {
            throw system::Exception("%s does not hold items of the expected type", path.c_str());
        }
        HDF5Handle space = HDF5Handle::space(H5Dget_space(dataset.get()));
        hsize_t dims[1] = {0};
        if (!space.valid() || H5Sget_simple_extent_ndims(space.get()) != 1 ||
            H5Sget_simple_extent_dims(space.get(), dims, nullptr) != 1) {
            throw system::Exception("%s is not a one-dimensional dataset", path.c_str());
        }
        nbItems = dims[0];
        return;
    }

    // Creating in a read-only file can only fail: say so plainly.
    if (isReadOnly(file)) {
        throw system::Exception("dataset %s is missing from a read-only HDF5 file", path.c_str());
    }
    const hsize_t current[1] = {0};
    const hsize_t maximum[1] = {H5S_UNLIMITED};
    HDF5Handle space = HDF5Handle::space(H5Screate_simple(1, current, maximum));
    HDF5Handle properties = HDF5Handle::plist(H5Pcreate(H5P_DATASET_CREATE));
    const hsize_t chunk[1] = {CHUNK_ITEMS};
    if (!space.valid() || !properties.valid() || H5Pset_layout(properties.get(), H5D_CHUNKED) < 0 ||
        H5Pset_chunk(properties.get(), 1, chunk) < 0) {
        hdf5Failure("H5Pset_chunk", path);
    }
    dataset = HDF5Handle::dataset(
        H5Dcreate2(file, path.c_str(), type.get(), space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT));
    if (!dataset.valid()) {
        hdf5Failure("H5Dcreate2", path);
    }
}

DatasetHDF5::~DatasetHDF5() {
    system::LocalSynchronizer lock(synchro);
    dataset.close();
    type.close();
}

void DatasetHDF5::append(const void* items, std::uint64_t count) {
    if (count == 0) {
        return;
    }
    system::LocalSynchronizer lock(synchro);

    // Append after what the dataset holds now, whoever wrote it.
    hsize_t start[1] = {0};
    {
        HDF5Handle space = HDF5Handle::space(H5Dget_space(dataset.get()));
        if (!space.valid() || H5Sget_simple_extent_dims(space.get(), start, nullptr) != 1) {
            hdf5Failure("H5Sget_simple_extent_dims", path);
        }
    }
    const hsize_t extent[1] = {start[0] + count};
    hdf5Check(H5Dset_extent(dataset.get(), extent), "H5Dset_extent", path);
    try {
        transfer(start[0], count, [&](hid_t memory, hid_t selection) {
            return H5Dwrite(dataset.get(), type.get(), memory, selection, H5P_DEFAULT, items);
        }, "H5Dwrite");
    } catch (...) {
        // Give back the room of the failed write so no unwritten items show.
        H5Dset_extent(dataset.get(), start);
        throw;
    }
    nbItems.fetch_add(count);
}

void DatasetHDF5::read(void* buffer, std::uint64_t start, std::uint64_t count) {
    if (count == 0) {
        return;
    }
    system::LocalSynchronizer lock(synchro);
    transfer(start, count, [&](hid_t memory, hid_t selection) {
        return H5Dread(dataset.get(), type.get(), memory, selection, H5P_DEFAULT, buffer);
    }, "H5Dread");
}

template <typename Call>
void DatasetHDF5::transfer(std::uint64_t start, std::uint64_t count, Call call, const char* callName) {
    const hsize_t from[1] = {start};
    const hsize_t n[1] = {count};
    HDF5Handle memory = HDF5Handle::space(H5Screate_simple(1, n, nullptr));
    HDF5Handle selection = HDF5Handle::space(H5Dget_space(dataset.get()));
    if (!memory.valid() || !selection.valid()) {
        hdf5Failure("H5Screate_simple", path);
    }
    hdf5Check(H5Sselect_hyperslab(selection.get(), H5S_SELECT_SET, from, nullptr, n, nullptr),
              "H5Sselect_hyperslab", path);
    hdf5Check(call(memory.get(), selection.get()), callName, path);
    hdf5Check(memory.close(), "H5Sclose", path);
}

void DatasetHDF5::addProperty(const std::string& key, const std::string& value) {
    system::LocalSynchronizer lock(synchro);
    const std::string object = path + " attribute " + key;
    if (H5Aexists(dataset.get(), key.c_str()) > 0) {
        hdf5Check(H5Adelete(dataset.get(), key.c_str()), "H5Adelete", object);
    }
    HDF5Handle stringType = variableString();
    const hsize_t one[1] = {1};
    HDF5Handle space = HDF5Handle::space(H5Screate_simple(1, one, nullptr));
    if (!stringType.valid() || !space.valid()) {
        hdf5Failure("H5Tset_size", object);
    }
    HDF5Handle attribute = HDF5Handle::attribute(
        H5Acreate2(dataset.get(), key.c_str(), stringType.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (!attribute.valid()) {
        hdf5Failure("H5Acreate2", object);
    }
    // The stored text ends at the value's first NUL character.
    const char* text = value.c_str();
    hdf5Check(H5Awrite(attribute.get(), stringType.get(), &text), "H5Awrite", object);
    hdf5Check(attribute.close(), "H5Aclose", object);
}

std::string DatasetHDF5::getProperty(const std::string& key) {
    system::LocalSynchronizer lock(synchro);
    // An absent or foreign attribute is an empty property, not an error.
    HDF5Quiet quiet;
    if (H5Aexists(dataset.get(), key.c_str()) <= 0) {
        return std::string();
    }
    HDF5Handle attribute = HDF5Handle::attribute(H5Aopen(dataset.get(), key.c_str(), H5P_DEFAULT));
    HDF5Handle storedType = HDF5Handle::type(H5Aget_type(attribute.get()));
    HDF5Handle space = HDF5Handle::space(H5Aget_space(attribute.get()));
    HDF5Handle stringType = variableString();
    if (!attribute.valid() || !storedType.valid() || !space.valid() || !stringType.valid() ||
        H5Tget_class(storedType.get()) != H5T_STRING || H5Tis_variable_str(storedType.get()) <= 0) {
        return std::string();
    }
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count < 1) {
        return std::string();
    }
    std::vector<char*> texts(static_cast<std::size_t>(count), nullptr);
    std::string result;
    if (H5Aread(attribute.get(), stringType.get(), texts.data()) >= 0) {
        if (texts[0] != nullptr) {
            result = texts[0];
        }
        H5Dvlen_reclaim(stringType.get(), space.get(), H5P_DEFAULT, texts.data());
    }
    return result;
}

}  // namespace tyko::core::tools::storage::impl
