#include "tyko/tools/storage/impl/CollectionHDF5.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tyko::core::tools::storage::impl {

namespace {

constexpr hsize_t CHUNK_ITEMS = 4096;
// Items zeroed and written at once when a record type has padding.
constexpr std::uint64_t PADDED_BATCH = 16 * CHUNK_ITEMS;

// The byte ranges [from, to) of a record of `type` that no member covers;
// none for a type that is not a compound.
std::vector<std::pair<std::size_t, std::size_t>> paddingOf(hid_t type) {
    std::vector<std::pair<std::size_t, std::size_t>> gaps;
    if (H5Tget_class(type) != H5T_COMPOUND) {
        return gaps;
    }
    const std::size_t size = H5Tget_size(type);
    std::vector<bool> covered(size, false);
    const int members = H5Tget_nmembers(type);
    for (int i = 0; i < members; ++i) {
        const std::size_t offset = H5Tget_member_offset(type, static_cast<unsigned>(i));
        HDF5Handle member = HDF5Handle::type(H5Tget_member_type(type, static_cast<unsigned>(i)));
        const std::size_t end = std::min(size, offset + H5Tget_size(member.get()));
        std::fill(covered.begin() + static_cast<std::ptrdiff_t>(std::min(offset, size)),
                  covered.begin() + static_cast<std::ptrdiff_t>(end), true);
    }
    for (std::size_t at = 0; at < size;) {
        if (covered[at]) {
            ++at;
            continue;
        }
        const std::size_t from = at;
        while (at < size && !covered[at]) {
            ++at;
        }
        gaps.emplace_back(from, at);
    }
    return gaps;
}

// The record of `size` bytes as words whose bits are set over its members'
// bytes; none when it has no padding or is not made of whole words.
std::vector<std::uint64_t> memberWordsOf(std::size_t size,
                                         const std::vector<std::pair<std::size_t, std::size_t>>& padding) {
    if (padding.empty() || size % sizeof(std::uint64_t) != 0) {
        return {};
    }
    std::vector<unsigned char> mask(size, 0xff);
    for (const auto& [from, to] : padding) {
        std::fill(mask.begin() + static_cast<std::ptrdiff_t>(from), mask.begin() + static_cast<std::ptrdiff_t>(to), 0);
    }
    std::vector<std::uint64_t> words(size / sizeof(std::uint64_t));
    std::memcpy(words.data(), mask.data(), size);
    return words;
}

HDF5Handle variableString() {
    HDF5Handle type = HDF5Handle::type(H5Tcopy(H5T_C_S1));
    if (!type.valid() || H5Tset_size(type.get(), H5T_VARIABLE) < 0) {
        return HDF5Handle();
    }
    return type;
}

std::string fileNameOf(hid_t file) {
    const ssize_t length = H5Fget_name(file, nullptr, 0);
    if (length <= 0) {
        return "an HDF5 file";
    }
    std::vector<char> name(static_cast<std::size_t>(length) + 1);
    H5Fget_name(file, name.data(), name.size());
    return name.data();
}

}  // namespace

DatasetHDF5::DatasetHDF5(hid_t file, const std::string& path, system::ISynchronizer* synchro, TypeMaker makeType,
                         bool readOnly, std::shared_ptr<HDF5FileState> state, const std::string& fileName)
    : path(path),
      where(path + " in " + (fileName.empty() ? fileNameOf(file) : fileName)),
      synchro(synchro),
      readOnly(readOnly),
      state_(std::move(state)) {
    HDF5Section lock(synchro);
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
        hdf5Failure("H5Tcreate", where);
    }
    padding_ = paddingOf(type.get());
    memberWords_ = memberWordsOf(H5Tget_size(type.get()), padding_);

    const bool exists = hdf5LinkExists(file, path);
    checkRead("H5Lexists");
    if (exists) {
        dataset = HDF5Handle::dataset(H5Dopen2(file, path.c_str(), H5P_DEFAULT));
        checkRead("H5Dopen2");
        if (!dataset.valid()) {
            throw system::Exception("%s cannot be opened: its description in the file is damaged", path.c_str());
        }
        // Items pass byte for byte only between identical types; any other
        // stored type would go through HDF5's conversions, which trust the
        // stored type description and overrun their buffers on a damaged one.
        HDF5Handle storedType = HDF5Handle::type(H5Dget_type(dataset.get()));
        checkRead("H5Dget_type");
        if (!storedType.valid() || H5Tequal(storedType.get(), type.get()) <= 0) {
            throw system::Exception("%s does not hold items of the expected type", path.c_str());
        }
        HDF5Handle space = HDF5Handle::space(H5Dget_space(dataset.get()));
        checkRead("H5Dget_space");
        hsize_t dims[1] = {0};
        if (!space.valid() || H5Sget_simple_extent_ndims(space.get()) != 1 ||
            H5Sget_simple_extent_dims(space.get(), dims, nullptr) != 1) {
            throw system::Exception("%s is not a one-dimensional dataset", path.c_str());
        }
        nbItems = dims[0];
        if (!readOnly) {
            directChunkItems_ = unfilteredChunkItems();
        }
        return;
    }

    // Creating in a read-only storage can only fail, or write into a file
    // that another storage of this process holds open for writing.
    if (readOnly) {
        throw system::Exception("dataset %s is missing from a read-only HDF5 file", path.c_str());
    }
    const hsize_t current[1] = {0};
    const hsize_t maximum[1] = {H5S_UNLIMITED};
    HDF5Handle space = HDF5Handle::space(H5Screate_simple(1, current, maximum));
    HDF5Handle properties = HDF5Handle::plist(H5Pcreate(H5P_DATASET_CREATE));
    const hsize_t chunk[1] = {CHUNK_ITEMS};
    if (!space.valid() || !properties.valid() || H5Pset_layout(properties.get(), H5D_CHUNKED) < 0 ||
        H5Pset_chunk(properties.get(), 1, chunk) < 0) {
        hdf5Failure("H5Pset_chunk", where);
    }
    errno = 0;
    dataset = HDF5Handle::dataset(
        H5Dcreate2(file, path.c_str(), type.get(), space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT));
    const int error = errno;
    checkRead("H5Dcreate2");
    if (!dataset.valid()) {
        hdf5Failure("H5Dcreate2", where, error);
    }
    directChunkItems_ = CHUNK_ITEMS;
}

hsize_t DatasetHDF5::unfilteredChunkItems() const {
    HDF5Handle properties = HDF5Handle::plist(H5Dget_create_plist(dataset.get()));
    hsize_t chunk[1] = {0};
    if (!properties.valid() || H5Pget_layout(properties.get()) != H5D_CHUNKED ||
        H5Pget_nfilters(properties.get()) != 0 || H5Pget_chunk(properties.get(), 1, chunk) != 1) {
        return 0;
    }
    return chunk[0];
}

void DatasetHDF5::checkStoredItems() {
    // A file being written holds chunks in HDF5's cache that are not stored
    // yet: only a file opened for reading is measured.
    if (!readOnly || storageChecked_) {
        return;
    }
    const std::uint64_t items = nbItems.load();
    const std::size_t itemSize = H5Tget_size(type.get());
    HDF5Handle properties = HDF5Handle::plist(H5Dget_create_plist(dataset.get()));
    checkRead("H5Dget_create_plist");
    if (!properties.valid() || itemSize == 0) {
        hdf5Failure("H5Dget_create_plist", where);
    }
    if (H5Pget_layout(properties.get()) != H5D_CHUNKED) {
        const hsize_t stored = H5Dget_storage_size(dataset.get());
        checkRead("H5Dget_storage_size");
        if (items > stored / itemSize) {
            throw system::Exception("%s claims %llu items but stores only %llu bytes", path.c_str(),
                                    static_cast<unsigned long long>(items),
                                    static_cast<unsigned long long>(stored));
        }
        storageChecked_ = true;
        return;
    }
    hsize_t chunk[1] = {0};
    if (H5Pget_chunk(properties.get(), 1, chunk) != 1 || chunk[0] == 0) {
        throw system::Exception("%s has no valid chunk size", path.c_str());
    }
    // HDF5 sizes its buffers from the chunk's dimensions. An unfiltered chunk
    // must store exactly that many bytes (a chunk size patched into the
    // header without its data does not); a filtered one is checked by its
    // filter when it is decoded. Every chunk the extent covers must be
    // stored, or its items would read as zeros.
    const int nbFilters = H5Pget_nfilters(properties.get());
    const unsigned allSkipped = nbFilters > 0 ? (1u << std::min(nbFilters, 31)) - 1 : 0;
    const hsize_t chunkBytes = chunk[0] * itemSize;
    if (nbFilters == 0 && unfilteredChunksBackItems(items, chunk[0], chunkBytes)) {
        storageChecked_ = true;
        return;
    }
    for (hsize_t offset = 0; offset < items; offset += chunk[0]) {
        unsigned filterMask = 0;
        haddr_t address = HADDR_UNDEF;
        hsize_t size = 0;
        const hsize_t at[1] = {offset};
        const herr_t found = H5Dget_chunk_info_by_coord(dataset.get(), at, &filterMask, &address, &size);
        checkRead("H5Dget_chunk_info_by_coord");
        if (found < 0 || address == HADDR_UNDEF || size == 0) {
            throw system::Exception("%s claims %llu items but stores no chunk at item %llu", path.c_str(),
                                    static_cast<unsigned long long>(items),
                                    static_cast<unsigned long long>(offset));
        }
        const bool decoded = nbFilters > 0 && (filterMask & allSkipped) != allSkipped;
        if (!decoded && size != chunkBytes) {
            throw system::Exception("%s stores %llu bytes in its chunk at item %llu, where %llu items take %llu",
                                    path.c_str(), static_cast<unsigned long long>(size),
                                    static_cast<unsigned long long>(offset),
                                    static_cast<unsigned long long>(chunk[0]),
                                    static_cast<unsigned long long>(chunkBytes));
        }
    }
    storageChecked_ = true;
}

bool DatasetHDF5::unfilteredChunksBackItems(std::uint64_t items, hsize_t chunkItems, hsize_t chunkBytes) const {
    // Asking one chunk's filter mask walks HDF5's chunk index from its start,
    // which made the walk below quadratic in the chunks. Here the index is
    // walked twice in all: the dataset stores as many chunks as its extent
    // covers, those chunks take exactly their items' bytes, and each
    // position's chunk is found by a look-up. Any doubt is left to the walk,
    // which names the faulty chunk.
    const hsize_t needed = (items + chunkItems - 1) / chunkItems;
    hsize_t nbChunks = 0;
    const HDF5Handle space = HDF5Handle::space(H5Dget_space(dataset.get()));
    const bool counted = space.valid() && H5Dget_num_chunks(dataset.get(), space.get(), &nbChunks) >= 0;
    checkRead("H5Dget_num_chunks");
    if (!counted || nbChunks != needed) {
        return false;
    }
    const hsize_t stored = H5Dget_storage_size(dataset.get());
    checkRead("H5Dget_storage_size");
    if (stored != needed * chunkBytes) {
        return false;
    }
    for (hsize_t offset = 0; offset < items; offset += chunkItems) {
        const hsize_t at[1] = {offset};
        hsize_t size = 0;
        const herr_t found = H5Dget_chunk_storage_size(dataset.get(), at, &size);
        checkRead("H5Dget_chunk_storage_size");
        if (found < 0 || size == 0) {
            return false;
        }
    }
    return true;
}

void DatasetHDF5::refuseWrite() const {
    if (readOnly) {
        throw system::Exception("%s belongs to a read-only storage: it cannot be written", path.c_str());
    }
}

DatasetHDF5::~DatasetHDF5() {
    HDF5Section lock(synchro);
    dataset.close();
    type.close();
}

template <typename Write>
void DatasetHDF5::writing(Write write) {
    refuseWrite();
    HDF5Section lock(synchro);
    try {
        write();
    } catch (const system::Exception& failure) {
        if (state_ != nullptr && state_->writeFailure.empty()) {
            state_->writeFailure = failure.getMessageText();
        }
        throw;
    }
}

void DatasetHDF5::append(const void* items, std::uint64_t count) {
    if (count == 0) {
        refuseWrite();
        return;
    }
    writing([&] {
        // Append after what the dataset holds now, whoever wrote it.
        hsize_t start[1] = {0};
        {
            HDF5Handle space = HDF5Handle::space(H5Dget_space(dataset.get()));
            if (!space.valid() || H5Sget_simple_extent_dims(space.get(), start, nullptr) != 1) {
                hdf5Failure("H5Sget_simple_extent_dims", where);
            }
        }
        const hsize_t extent[1] = {start[0] + count};
        hdf5RunKept(state_.get(), "H5Dset_extent", where, [&] { return H5Dset_extent(dataset.get(), extent); });
        try {
            writeAt(start[0], items, count);
        } catch (...) {
            // Give back the room of the failed write so no unwritten items show.
            H5Dset_extent(dataset.get(), start);
            throw;
        }
        nbItems.fetch_add(count);
    });
}

void DatasetHDF5::writeAt(std::uint64_t start, const void* items, std::uint64_t count) {
    if (padding_.empty()) {
        writeSpan(start, count, items);
        return;
    }
    // Padding would carry whatever memory the records were built in. A
    // record of whole words is copied through a mask of its member bytes,
    // one pass with no call per record.
    const std::size_t size = H5Tget_size(type.get());
    const auto* bytes = static_cast<const unsigned char*>(items);
    std::vector<unsigned char> batch(static_cast<std::size_t>(std::min(count, PADDED_BATCH)) * size);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(count - done, PADDED_BATCH);
        const unsigned char* from = bytes + done * size;
        if (!memberWords_.empty()) {
            unsigned char* to = batch.data();
            for (std::uint64_t i = 0; i < n; ++i, from += size, to += size) {
                for (std::size_t w = 0; w < memberWords_.size(); ++w) {
                    std::uint64_t word;
                    std::memcpy(&word, from + w * sizeof(word), sizeof(word));
                    word &= memberWords_[w];
                    std::memcpy(to + w * sizeof(word), &word, sizeof(word));
                }
            }
        } else {
            std::memcpy(batch.data(), from, n * size);
            for (std::uint64_t i = 0; i < n; ++i) {
                for (const auto& [gap, end] : padding_) {
                    std::memset(batch.data() + i * size + gap, 0, end - gap);
                }
            }
        }
        writeSpan(start + done, n, batch.data());
        done += n;
    }
}

void DatasetHDF5::writeSpan(std::uint64_t start, std::uint64_t count, const void* items) {
    const auto* bytes = static_cast<const unsigned char*>(items);
    const std::size_t size = H5Tget_size(type.get());
    auto write = [&](std::uint64_t from, std::uint64_t n) {
        transfer(from, n, [&](hid_t memory, hid_t selection) {
            return H5Dwrite(dataset.get(), type.get(), memory, selection, H5P_DEFAULT, bytes + (from - start) * size);
        }, "H5Dwrite");
    };
    const hsize_t chunk = directChunkItems_;
    if (chunk == 0 || count < chunk) {
        write(start, count);
        return;
    }
    // Whole chunks go to the file as they are: through the chunk cache each
    // would be allocated, copied and written on its own, which made storing
    // a Bloom filter cost several times writing its bytes. The file type is
    // the memory type, so the stored bytes are the same.
    const std::uint64_t end = start + count;
    const std::uint64_t first = (start + chunk - 1) / chunk * chunk;
    const std::uint64_t last = end / chunk * chunk;
    if (first > start) {
        write(start, first - start);
    }
    for (std::uint64_t at = first; at < last; at += chunk) {
        const hsize_t offset[1] = {at};
        hdf5RunKept(state_.get(), "H5Dwrite_chunk", where, [&] {
            return H5Dwrite_chunk(dataset.get(), H5P_DEFAULT, 0, offset, chunk * size, bytes + (at - start) * size);
        });
    }
    if (end > last) {
        write(last, end - last);
    }
}

void DatasetHDF5::read(void* buffer, std::uint64_t start, std::uint64_t count) {
    if (count == 0) {
        return;
    }
    HDF5Section lock(synchro);
    checkStoredItems();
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
        hdf5Failure("H5Screate_simple", where);
    }
    hdf5Check(H5Sselect_hyperslab(selection.get(), H5S_SELECT_SET, from, nullptr, n, nullptr),
              "H5Sselect_hyperslab", where);
    // A read or write that failed in the driver, this transfer's or one of
    // the cache's that it caused.
    hdf5RunKept(state_.get(), callName, where, [&] { return call(memory.get(), selection.get()); });
    hdf5Check(memory.close(), "H5Sclose", where);
}

void DatasetHDF5::addProperty(const std::string& key, const std::string& value) {
    writing([&] {
        const std::string object = "attribute " + key + " of " + where;
        if (H5Aexists(dataset.get(), key.c_str()) > 0) {
            hdf5Check(H5Adelete(dataset.get(), key.c_str()), "H5Adelete", object);
        }
        HDF5Handle stringType = variableString();
        const hsize_t one[1] = {1};
        HDF5Handle space = HDF5Handle::space(H5Screate_simple(1, one, nullptr));
        if (!stringType.valid() || !space.valid()) {
            hdf5Failure("H5Tset_size", object);
        }
        errno = 0;
        HDF5Handle attribute = HDF5Handle::attribute(
            H5Acreate2(dataset.get(), key.c_str(), stringType.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
        const int error = errno;
        hdf5CheckKept(state_.get(), "H5Acreate2", object);
        if (!attribute.valid()) {
            hdf5Failure("H5Acreate2", object, error);
        }
        // The stored text ends at the value's first NUL character.
        const char* text = value.c_str();
        hdf5RunKept(state_.get(), "H5Awrite", object,
                    [&] { return H5Awrite(attribute.get(), stringType.get(), &text); });
        hdf5RunKept(state_.get(), "H5Aclose", object, [&] { return attribute.close(); });
    });
}

std::string DatasetHDF5::getProperty(const std::string& key) {
    HDF5Section lock(synchro);
    // An absent or foreign attribute is an empty property, not an error.
    const htri_t exists = H5Aexists(dataset.get(), key.c_str());
    checkRead("H5Aexists");
    if (exists <= 0) {
        return std::string();
    }
    HDF5Handle attribute = HDF5Handle::attribute(H5Aopen(dataset.get(), key.c_str(), H5P_DEFAULT));
    HDF5Handle storedType = HDF5Handle::type(H5Aget_type(attribute.get()));
    HDF5Handle space = HDF5Handle::space(H5Aget_space(attribute.get()));
    checkRead("H5Aopen");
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
    checkRead("H5Aread");
    return result;
}

}  // namespace tyko::core::tools::storage::impl
