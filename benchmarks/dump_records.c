/* Writes the records of one dataset of an HDF5 file as raw bytes, for
 * compare_builds.py: h5dump converts integers wider than 64 bits to 64-bit
 * ones (saturating) and writes no compound in a fixed byte order, so it
 * cannot dump the k-mers of k > 31.
 *
 * The records are read in the dataset's own file type (no conversion) and
 * written packed: a compound's members one after the other, without the
 * padding between them, whose bytes the writer never set. With "sorted",
 * the packed records are sorted as byte strings first, so that two
 * datasets holding the same multiset of records dump to the same bytes.
 *
 * usage: dump_records FILE DATASET OUT [sorted]
 * Built by compare_builds.py with h5cc. */

#include <hdf5.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t record_size; /* packed size, for the sort's comparison */

static int compare_records(const void* a, const void* b) { return memcmp(a, b, record_size); }

static void fail(const char* what, const char* name)
{
    fprintf(stderr, "dump_records: %s %s\n", what, name);
    exit(1);
}

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "sorted") == 0)) {
        fprintf(stderr, "usage: dump_records FILE DATASET OUT [sorted]\n");
        return 2;
    }
    H5Eset_auto2(H5E_DEFAULT, NULL, NULL);
    hid_t file = H5Fopen(argv[1], H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) fail("cannot open", argv[1]);
    hid_t dataset = H5Dopen2(file, argv[2], H5P_DEFAULT);
    if (dataset < 0) fail("no dataset", argv[2]);
    hid_t type = H5Dget_type(dataset);
    hid_t space = H5Dget_space(dataset);
    if (H5Sget_simple_extent_ndims(space) != 1) fail("not one-dimensional:", argv[2]);
    hsize_t count = 0;
    H5Sget_simple_extent_dims(space, &count, NULL);

    size_t stored_size = H5Tget_size(type);
    int members = H5Tget_class(type) == H5T_COMPOUND ? H5Tget_nmembers(type) : 0;
    size_t offsets[16], sizes[16];
    if (members > 16) fail("too many members in", argv[2]);
    record_size = members == 0 ? stored_size : 0;
    for (int m = 0; m < members; ++m) {
        hid_t member = H5Tget_member_type(type, (unsigned)m);
        offsets[m] = H5Tget_member_offset(type, (unsigned)m);
        sizes[m] = H5Tget_size(member);
        record_size += sizes[m];
        H5Tclose(member);
    }

    unsigned char* stored = malloc(count * stored_size + 1);
    unsigned char* packed = members == 0 ? stored : malloc(count * record_size + 1);
    if (stored == NULL || packed == NULL) fail("out of memory for", argv[2]);
    if (count > 0 && H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, stored) < 0) fail("cannot read", argv[2]);
    if (members > 0) {
        unsigned char* out = packed;
        for (hsize_t i = 0; i < count; ++i)
            for (int m = 0; m < members; ++m) {
                memcpy(out, stored + i * stored_size + offsets[m], sizes[m]);
                out += sizes[m];
            }
    }
    if (argc == 5) qsort(packed, count, record_size, compare_records);

    FILE* out = fopen(argv[3], "wb");
    if (out == NULL || fwrite(packed, record_size, count, out) != count || fclose(out) != 0) fail("cannot write", argv[3]);
    return 0;
}
