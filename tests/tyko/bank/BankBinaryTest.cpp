/*
 * Checks the binary bank of reads in both directions, comparing the bytes it writes with sizes
 * worked out by hand and the reads it gives back with those inserted. A file is a run of blocks,
 * each a 4-byte little-endian length followed by records; a record is a 4-byte letter count and
 * the letters packed four to a byte. Reads go in through insert(), or through encode() and
 * insertRecords(), wait in a pending block and reach the file on a flush, when a block is cut, or
 * on destruction. They come back one by one or in groups, and both ways must agree and must refuse
 * damaged files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BankTestUtil.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::Sequence;
using tyko::core::bank::impl::BankBinary;
using tyko::core::bank::impl::ByteBuffer;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::core::tools::dp::Iterator;
using tyko::core::tools::misc::Data;
using tyko::test::readAll;
using tyko::test::readFile;
using tyko::test::TempDir;
using tyko::test::writeFile;

// The format has room for letters only, so comment and quality must come back empty for each read.
// The indexes, when asked for, are those that the bank's iterator gave.
std::vector<std::string> lettersOf(BankBinary& bank, std::vector<std::uint64_t>* indexes = nullptr) {
    std::vector<std::string> letters;
    for (const tyko::test::Read& read : readAll(bank, indexes)) {
        EXPECT_EQ(read.comment, "");
        EXPECT_EQ(read.quality, "");
        letters.push_back(read.letters);
    }
    return letters;
}

// The letters of every record, read by groups of at most groupSize; the
// largest group seen goes to *largest.
std::vector<std::string> groupedLettersOf(BankBinary& bank, std::size_t groupSize, std::size_t* largest = nullptr) {
    std::vector<std::string> letters;
    LocalCounted<Iterator<BankBinary::Records>> groups(bank.records(groupSize));
    for (groups->first(); !groups->isDone(); groups->next()) {
        std::size_t size = 0;
        groups->item().forEach([&](const char* packed, std::size_t n) {
            std::string read(n, 'A');
            for (std::size_t i = 0; i < n; ++i) {
                // Letter i sits in byte i / 4, the first of four in the two highest bits, and its
                // code is its place in "ACTG". For 0x1E, binary 00 01 11 10, the codes 0, 1, 3, 2
                // give A, C, G, T.
                read[i] = "ACTG"[(static_cast<unsigned char>(packed[i / 4]) >> (2 * (3 - i % 4))) & 3];
            }
            letters.push_back(read);
            ++size;
        });
        // A group without a record would be a wasted step for the caller, so the iterator has to
        // skip empty blocks before it offers an item.
        EXPECT_GE(size, 1u);
        if (largest != nullptr) {
            *largest = std::max(*largest, size);
        }
    }
    return letters;
}

// With a minimum run of 0 each read is kept whole; otherwise it is cut at letters that are not
// nucleotides and the stretches shorter than the run are dropped. Reads that leave no record add
// nothing to the file.
void writeBank(const std::string& path, const std::vector<std::string>& reads, std::uint64_t minimumRun = 0) {
    BankBinary bank(path, minimumRun);
    for (const std::string& read : reads) {
        bank.insert(Sequence(read));
    }
    bank.flush();
}

// Reads four bytes, lowest first, by starting from the highest: 06 00 00 00 gives 6. The cast
// keeps a byte of 0x80 or more from spreading its sign over the upper bits. The caller must make
// sure that at + 4 does not pass the end.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// The inverse of le32(), used to forge lengths and counts in damaged files.
std::string le32Bytes(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

// Block lengths of a file, walking its blocks.
std::vector<std::uint32_t> blockLengths(const std::string& bytes) {
    std::vector<std::uint32_t> lengths;
    // The step uses the length just pushed: a block of length 6 at 0 leads to 4 + 6 = 10. A length
    // of 0 still moves on by 4, and fewer than four bytes at the end are ignored, so this walk
    // does not detect truncation.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4 + lengths.back()) {
        lengths.push_back(le32(bytes, at));
    }
    return lengths;
}

TEST(BankBinaryTest, CodecPacksFromTheHighBits) {
    EXPECT_EQ(tyko::core::bank::impl::NT2int('A'), 0);
    EXPECT_EQ(tyko::core::bank::impl::NT2int('c'), 1);
    EXPECT_EQ(tyko::core::bank::impl::NT2int('T'), 2);
    EXPECT_EQ(tyko::core::bank::impl::NT2int('g'), 3);
    // N shares the code of G, so two bits cannot tell them apart and an N that is stored comes
    // back as G.
    EXPECT_EQ(tyko::core::bank::impl::NT2int('N'), 3);
    EXPECT_EQ(tyko::core::bank::impl::code4NT("ACGT"), 0x1E);
    // G, T, A are 11, 10, 00 and the unused low bits stay 0: 11 10 00 00 is 0xE0. With a count of
    // 0 the letter is not looked at.
    EXPECT_EQ(tyko::core::bank::impl::code_n_NT("GTA", 3), 0xE0);
    EXPECT_EQ(tyko::core::bank::impl::code_n_NT("G", 0), 0);
}

TEST(BankBinaryTest, FileLayoutOfOneRead) {
    TempDir dir;
    writeBank(dir.file("b.bin"), {"ACGTA"});
    // The block length 6 covers the count (4 bytes) and two packed bytes. The count is 5, ACGT
    // packs into 0x1E and the last A into 0. The size 10 is passed because the literal holds zero
    // bytes, which would otherwise end the string.
    EXPECT_EQ(readFile(dir.file("b.bin")), std::string("\x06\0\0\0\x05\0\0\0\x1E\0", 10));
}

TEST(BankBinaryTest, ShortRecordsTakeFiveBytes) {
    TempDir dir;
    writeBank(dir.file("b.bin"), {"A", "AC", "ACG", ""});
    const std::string bytes = readFile(dir.file("b.bin"));
    // One to three letters fill one byte, so each record takes 4 + 1 bytes and three of them 15.
    // The empty read stores no record, not even a count.
    EXPECT_EQ(blockLengths(bytes), (std::vector<std::uint32_t>{15}));
    BankBinary bank(dir.file("b.bin"));
    EXPECT_EQ(lettersOf(bank), (std::vector<std::string>{"A", "AC", "ACG"}));
}

TEST(BankBinaryTest, MinimumRunCutsAtN) {
    TempDir dir;
    const std::string read = std::string(40, 'A') + "N" + std::string(20, 'C') + "N" + std::string(35, 'G');
    writeBank(dir.file("cut.bin"), {read}, 31);
    BankBinary cut(dir.file("cut.bin"));
    // The 20 letters of C fall short of 31 and vanish; the stretches of 40 and 35 become separate
    // reads.
    EXPECT_EQ(lettersOf(cut), (std::vector<std::string>{std::string(40, 'A'), std::string(35, 'G')}));

    // Without a minimum run the read is whole and N reads back as G.
    writeBank(dir.file("whole.bin"), {read}, 0);
    BankBinary whole(dir.file("whole.bin"));
    EXPECT_EQ(lettersOf(whole), (std::vector<std::string>{std::string(40, 'A') + "G" + std::string(20, 'C') + "G" +
                                                          std::string(35, 'G')}));

    // Every letter other than a nucleotide cuts, in either case (n, ambiguity
    // codes, stray bytes); leading and trailing ones are dropped.
    writeBank(dir.file("case.bin"), {"NNACnGTNNNNacgN", "NNNN", "ACRGTY-AC", "TTTT TTTT"}, 2);
    BankBinary lower(dir.file("case.bin"));
    // Lower case is not stored, so acg comes back as ACG. The read made only of N gives no record.
    EXPECT_EQ(lettersOf(lower), (std::vector<std::string>{"AC", "GT", "ACG", "AC", "GT", "AC", "TTTT", "TTTT"}));
}

// encode() against the rule written plainly: records cut at every letter
// other than A, C, G, T in either case, kept from the minimum run on, each
// packed letter by letter with NT2int; over reads of every short length with
// every kind of byte.
TEST(BankBinaryTest, EncodeMatchesTheLetterByLetterRule) {
    auto plainRecords = [](const std::string& read, std::uint64_t minimumRun) {
        std::vector<std::string> stretches;
        if (minimumRun == 0) {
            stretches.push_back(read);
        } else {
            std::string stretch;
            // The N added at the end closes the last stretch, which would otherwise never be
            // stored when the read ends in a nucleotide.
            for (const char c : read + "N") {
                if (std::string("ACGTacgt").find(c) != std::string::npos) {
                    stretch += c;
                    continue;
                }
                if (!stretch.empty() && stretch.size() >= minimumRun) {
                    stretches.push_back(stretch);
                }
                stretch.clear();
            }
        }
        std::vector<unsigned char> records;
        for (const std::string& stretch : stretches) {
            // Reached with a minimum run of 0 and an empty read, for which encode() must append
            // nothing.
            if (stretch.empty()) {
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                records.push_back(static_cast<unsigned char>(stretch.size() >> (8 * i)));
            }
            for (std::size_t at = 0; at < stretch.size(); at += 4) {
                unsigned char byte = 0;
                // The shifts run 6, 4, 2, 0. A last byte with fewer than four letters keeps zeros
                // in its low bits, so bytes can be compared exactly.
                for (std::size_t j = 0; j < 4 && at + j < stretch.size(); ++j) {
                    byte = static_cast<unsigned char>(byte | tyko::core::bank::impl::NT2int(stretch[at + j])
                                                                 << (6 - 2 * j));
                }
                records.push_back(byte);
            }
        }
        return records;
    };
    // The zero byte is added apart, since inside the literal it would end the string.
    const std::string alphabet = std::string("ACGTacgtNnRy-\xFF") + '\0';
    std::uint64_t state = 5;
    for (const std::uint64_t minimumRun : {0, 1, 5, 31}) {
        // Only encode() is called on this bank. Nothing is inserted, so no file of that name is
        // made.
        BankBinary bank("unused.bin", minimumRun);
        for (std::size_t length = 0; length <= 80; ++length) {
            for (int trial = 0; trial < 20; ++trial) {
                std::string read(length, 'A');
                for (char& c : read) {
                    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                    // Mostly nucleotides, so that long stretches occur.
                    const std::uint64_t r = state >> 58;
                    // r takes the top six bits, 0 to 63. Values below 56 pick a nucleotide in
                    // either case; 56 to 59 pick y, -, 0xFF and the zero byte, and 60 to 63 wrap
                    // round to A, C, G, T. So about one letter in 16 cuts, which leaves stretches
                    // on both sides of the minimum runs.
                    c = r < 56 ? "ACGTacgt"[r % 8] : alphabet[r % alphabet.size()];
                }
                ByteBuffer records;
                bank.encode(read.data(), read.size(), records);
                EXPECT_EQ(std::vector<unsigned char>(records.data(), records.data() + records.size()),
                          plainRecords(read, minimumRun))
                    << minimumRun << " '" << read << "'";
            }
        }
    }
}

TEST(BankBinaryTest, BlockCuttingFollowsTheRoomLeft) {
    TempDir dir;
    // A read of exactly the capacity starts the pending block.
    writeBank(dir.file("a.bin"), {std::string(100000, 'C'), "ACGTA"});
    // 100000 letters take 4 + 25000 bytes and ACGTA takes 4 + 2. The room is counted in packed
    // bytes, so the long read leaves plenty for the short one.
    EXPECT_EQ(blockLengths(readFile(dir.file("a.bin"))), (std::vector<std::uint32_t>{25004 + 6}));

    // A read of three capacities arriving when half the buffer is used grows
    // the buffer and joins the same block.
    std::vector<std::string> reads(1000, std::string(196, 'T'));  // 53 bytes each
    reads.push_back(std::string(300000, 'G'));
    writeBank(dir.file("b.bin"), reads);
    // The 1000 short reads use 1000 * (4 + 49) = 53000 bytes and the long one 4 + 75000. The block
    // of 128004 bytes is larger than the capacity of 100000, as a record is never split between
    // blocks.
    EXPECT_EQ(blockLengths(readFile(dir.file("b.bin"))), (std::vector<std::uint32_t>{53000 + 75004}));

    // Blocks stay near the capacity: 4000 reads of 100 letters (29 bytes).
    writeBank(dir.file("c.bin"), std::vector<std::string>(4000, std::string(100, 'A')));
    const std::vector<std::uint32_t> lengths = blockLengths(readFile(dir.file("c.bin")));
    ASSERT_EQ(lengths.size(), 2u);
    // After 3444 reads 100000 - 99876 = 124 bytes are left, more than the 100 letters of the next
    // read, so it joins. After 3445 only 95 are left and a new block starts, although the packed
    // record of 29 bytes would fit: the room is compared with the letters, not the packed size.
    EXPECT_EQ(lengths[0], 29u * 3445);  // the room left then is 95 bytes, at most 100
    EXPECT_EQ(lengths[0] + lengths[1], 29u * 4000);
}

TEST(BankBinaryTest, RoundTripOfRandomReads) {
    TempDir dir;
    std::uint64_t state = 11;
    std::vector<std::string> reads;
    for (std::size_t length = 0; length <= 300; ++length) {
        reads.push_back(tyko::test::randomLetters(length, state));
    }
    reads.push_back(tyko::test::randomLetters(1000000, state));
    reads.push_back(tyko::test::randomLetters(17, state));
    writeBank(dir.file("r.bin"), reads);

    std::vector<std::string> expected(reads.begin() + 1, reads.end());  // length 0 stores nothing
    BankBinary bank(dir.file("r.bin"));
    std::vector<std::uint64_t> indexes;
    EXPECT_EQ(lettersOf(bank, &indexes), expected);
    ASSERT_EQ(indexes.size(), expected.size());
    // The empty read takes no index either, so the numbers run from 0 without a gap over the
    // stored reads.
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        EXPECT_EQ(indexes[i], i);
    }
}

// The conversion stores many encoded reads at once: the file is the one that
// inserting them one by one writes, whatever the batches, with blocks cut
// at the capacity, buffers grown by long reads and blocks past the largest
// use written early.
TEST(BankBinaryTest, InsertRecordsOfManyReadsWritesWhatInsertsOfEachWould) {
    TempDir dir;
    std::uint64_t state = 21;
    std::vector<std::string> reads;
    for (int i = 0; i < 6000; ++i) {
        std::size_t length = (state >> 40) % 300;
        if (i % 1500 == 7) {
            // Four reads, at 7, 1507, 3007 and 4507, have more letters than the capacity of a
            // block.
            length = 150000 + i;
        } else if (i == 3000) {
            // This many letters pack into MAX_BLOCK_USE + 2 bytes, so this record alone passes the
            // largest use, even before its count is added.
            length = 4 * BankBinary::MAX_BLOCK_USE + 8;
        }
        reads.push_back(tyko::test::randomLetters(length, state));
        if (i % 11 == 0) {
            // The tail gives a stretch of three letters. It is dropped with a minimum run of 31,
            // and stays part of the read, each N stored as G, with 0.
            reads.back() += "NNACGN";
        }
    }
    for (const std::uint64_t minimumRun : {0, 31}) {
        SCOPED_TRACE("minimum run " + std::to_string(minimumRun));
        writeBank(dir.file("each.bin"), reads, minimumRun);
        for (const std::size_t batch : {1, 7, 1000, 6000}) {
            BankBinary bank(dir.file("batches.bin"), minimumRun);
            ByteBuffer records;
            for (std::size_t i = 0; i < reads.size(); ++i) {
                bank.encode(reads[i].data(), reads[i].size(), records);
                // The second condition stores what is left when the batch size does not divide the
                // number of reads: 6000 is 857 * 7 + 1, so the last batch of 7 holds one read.
                if ((i + 1) % batch == 0 || i + 1 == reads.size()) {
                    bank.insertRecords(records.data(), records.size());
                    // encode() appends to the buffer, so without the clear the next batch would
                    // store these reads again.
                    records.clear();
                }
            }
            bank.flush();
            // Compared as a truth value, so that a mismatch does not print two whole files.
            EXPECT_TRUE(readFile(dir.file("batches.bin")) == readFile(dir.file("each.bin"))) << batch;
        }
    }
}

// Reads of every length from 1 to 300 over three blocks, by groups smaller
// than a block, of one record, and larger than the bank; twice each, as
// every counting pass reads the bank again.
TEST(BankBinaryTest, GroupsOfRecordsGiveEveryReadOnceInOrder) {
    TempDir dir;
    std::mt19937_64 rng(3);
    std::vector<std::string> reads;
    for (int i = 0; i < 9000; ++i) {
        // The length is at least 1: an empty read stores nothing and would make the result shorter
        // than the list it is compared with.
        std::string read(1 + rng() % 300, 'A');
        for (char& c : read) {
            c = "ACGT"[rng() % 4];
        }
        reads.push_back(read);
    }
    writeBank(dir.file("r.bin"), reads);
    // Reads average about 42 bytes, so 9000 of them fill between three and four blocks. The group
    // sizes only test the crossing of block ends if there are several.
    ASSERT_GE(blockLengths(readFile(dir.file("r.bin"))).size(), 3u);
    BankBinary bank(dir.file("r.bin"));
    for (const std::size_t groupSize : {std::size_t{1}, std::size_t{777}, std::size_t{15000}}) {
        SCOPED_TRACE(groupSize);
        std::size_t largest = 0;
        EXPECT_EQ(groupedLettersOf(bank, groupSize, &largest), reads);
        EXPECT_LE(largest, groupSize);
        EXPECT_EQ(groupedLettersOf(bank, groupSize), reads);
    }
    writeBank(dir.file("one.bin"), {"GATTACA"});
    BankBinary one(dir.file("one.bin"));
    EXPECT_EQ(groupedLettersOf(one, 15000), (std::vector<std::string>{"GATTACA"}));
}

TEST(BankBinaryTest, SecondPassContinuesTheIndexesAndItemsShareTheBlock) {
    TempDir dir;
    writeBank(dir.file("r.bin"), {"ACGT", "GGA"});
    BankBinary bank(dir.file("r.bin"));
    LocalCounted<Iterator<Sequence>> it(bank.iterator());
    std::vector<std::uint64_t> first, second;
    tyko::test::readWalk(*it, &first);
    // Walking again restarts the reads but not the numbering: the second pass goes on at 2.
    tyko::test::readWalk(*it, &second);
    EXPECT_EQ(first, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(second, (std::vector<std::uint64_t>{2, 3}));

    it->first();
    Sequence kept = it->item();  // a copy owns its bytes
    const Data& data = it->item().getData();
    EXPECT_EQ(data.getEncoding(), Data::ENCODING_BINARY);
    // The item's data points into the block held by the iterator, so it is only good until the
    // walk moves on; the copy made above is what may be kept.
    EXPECT_FALSE(data.isOwner());
    it->next();
    it->next();
    EXPECT_TRUE(it->isDone());
    std::string scratch;
    // The copy still decodes after the walk has ended. The letters come as a pointer, so the
    // length 4 is given by hand.
    EXPECT_EQ(std::string(kept.getLetters(scratch), 4), "ACGT");
}

TEST(BankBinaryTest, EmptyBankCreatesNoFile) {
    TempDir dir;
    BankBinary bank(dir.file("none.bin"));
    bank.flush();
    EXPECT_FALSE(tyko::test::fileExists(dir.file("none.bin")));
    EXPECT_EQ(bank.getSize(), 0u);
    // The values start at 1 so that the zeros checked below must have been written by estimate().
    std::uint64_t n = 1, total = 1, max = 1;
    bank.estimate(n, total, max);
    EXPECT_EQ(n + total + max, 0u);
    LocalCounted<Iterator<Sequence>> it(bank.iterator());
    try {
        // Making the iterator does not fail on a missing file; the error comes when the walk
        // starts.
        it->first();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // rfind() from position 0 tests for a prefix. The cause given by the system follows in the
        // brackets and is left open here.
        EXPECT_EQ(e.getMessage().rfind("error opening file: " + dir.file("none.bin") + " (", 0), 0u) << e.getMessage();
    }
    EXPECT_EQ(bank.getNbItems(), -1);
    EXPECT_EQ(bank.getId(), dir.file("none.bin"));
}

// open(true) replaces the file, and the records inserted next go into it;
// open(false) opens it for reading; a path that cannot be opened is refused
// either way.
TEST(BankBinaryTest, OpenForWritingOrReading) {
    TempDir dir;
    const std::string path = dir.file("r.bin");
    writeFile(path, "an older file");
    {
        BankBinary bank(path);
        bank.open(true);
        // The older text is gone as soon as the bank is opened for writing, before anything is
        // inserted or flushed.
        EXPECT_EQ(readFile(path), "");
        bank.insert(Sequence("ACGTA"));
        bank.flush();
        EXPECT_EQ(lettersOf(bank), (std::vector<std::string>{"ACGTA"}));
    }
    BankBinary reader(path);
    reader.open(false);
    // A flush with nothing pending must leave a file opened for reading as it is.
    reader.flush();
    EXPECT_EQ(lettersOf(reader), (std::vector<std::string>{"ACGTA"}));
    for (const bool write : {false, true}) {
        // The directory "none" does not exist, so opening for writing cannot create the file and
        // fails with the same message as opening for reading.
        BankBinary missing(dir.file("none/r.bin"));
        try {
            missing.open(write);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), "error opening file: " + dir.file("none/r.bin") + " (No such file or directory)");
        }
    }
}

TEST(BankBinaryTest, InsertAfterFlushKeepsTheEarlierReads) {
    TempDir dir;
    BankBinary bank(dir.file("r.bin"));
    bank.insert(Sequence("ACGT"));
    bank.flush();
    bank.insert(Sequence("TTT"));
    bank.flush();
    EXPECT_EQ(lettersOf(bank), (std::vector<std::string>{"ACGT", "TTT"}));
    // Each flush ends a block, so there are two lengths of 4 bytes, and each record is a count of
    // 4 and one packed byte: 18 in all. A larger block joining both reads would give 14.
    EXPECT_EQ(bank.getSize(), 2u * 4 + (4 + 1) + (4 + 1));
}

TEST(BankBinaryTest, DestructionWritesThePendingBlock) {
    TempDir dir;
    {
        BankBinary bank(dir.file("r.bin"));
        // No flush is called: the end of the scope has to write the block, and a second bank then
        // reads it from the file.
        bank.insert(Sequence("ACGTACGTA"));
    }
    BankBinary bank(dir.file("r.bin"));
    EXPECT_EQ(lettersOf(bank), (std::vector<std::string>{"ACGTACGTA"}));
}

TEST(BankBinaryTest, WriteFailureThrowsInsteadOfExiting) {
    BankBinary bank("/dev/full");
    // On Linux each write to /dev/full fails for want of space. The record takes 254 bytes, far
    // below the capacity, so it stays pending and the failure shows in flush(). The bank is
    // destroyed afterwards, and its destructor must not throw.
    bank.insert(Sequence(std::string(1000, 'A')));
    EXPECT_THROW(bank.flush(), Exception);
}

TEST(BankBinaryTest, CorruptAndTruncatedFilesAreRefused) {
    TempDir dir;
    writeBank(dir.file("good.bin"), {"ACGTACGT", "AC"});
    const std::string good = readFile(dir.file("good.bin"));  // [11] [8] 2 bytes [2] 1 byte
    ASSERT_EQ(good.size(), 15u);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each entry breaks one rule of the layout. In the fifth, 100 letters need 25 bytes while 7
    // follow the count in a block of 11; in the fourth, a block of 2 bytes cannot hold a count of
    // 4; in the last, the count has its top bit set and is negative as a signed 32-bit number.
    const std::vector<Case> cases = {
        {"cut inside a block", good.substr(0, 12)},
        {"cut inside a block length", good + std::string("\x01\x00", 2)},
        {"block longer than the file", le32Bytes(0xFFFFFFFFu) + good},
        {"record count past its block", le32Bytes(2) + std::string("\x05\0", 2)},
        {"record longer than its block", le32Bytes(11) + le32Bytes(100) + good.substr(8)},
        {"record of no nucleotide", le32Bytes(6) + le32Bytes(0) + std::string("\0\0", 2)},
        {"negative record count", le32Bytes(6) + le32Bytes(0x80000000u) + std::string("\0\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("bad.bin"), c.bytes);
        BankBinary bank(dir.file("bad.bin"));
        // Both ways of reading must find the damage. Sound records before it may already have been
        // given out, as in the file whose first block is whole, so only the exception is checked.
        const std::function<void()> readers[] = {[&] { readAll(bank); }, [&] { groupedLettersOf(bank, 1000); }};
        for (const auto& read : readers) {
            try {
                read();
                FAIL() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.getMessage().rfind("corrupt binary bank file " + dir.file("bad.bin") + ": ", 0), 0u)
                    << e.getMessage();
            }
        }
        std::uint64_t n, total, max;
        EXPECT_THROW(bank.estimate(n, total, max), Exception);
    }
}

TEST(BankBinaryTest, EmptyBlocksAreSkipped) {
    TempDir dir;
    writeBank(dir.file("good.bin"), {"ACGTACGT"});
    // An empty block stands before and after the good one, so it must neither end the walk early
    // nor count as damage.
    writeFile(dir.file("r.bin"), le32Bytes(0) + readFile(dir.file("good.bin")) + le32Bytes(0));
    BankBinary bank(dir.file("r.bin"));
    EXPECT_EQ(lettersOf(bank), (std::vector<std::string>{"ACGTACGT"}));
    EXPECT_EQ(groupedLettersOf(bank, 10), (std::vector<std::string>{"ACGTACGT"}));
    writeFile(dir.file("none.bin"), le32Bytes(0));
    BankBinary none(dir.file("none.bin"));
    // A file of nothing but an empty block has no group at all; groupedLettersOf() would report a
    // group without records.
    EXPECT_TRUE(groupedLettersOf(none, 10).empty());
}

TEST(BankBinaryTest, EstimateCountsWholeBlocksAndScales) {
    TempDir dir;
    // 4000 reads of 100 letters: blocks of 3445 and 555 reads.
    writeBank(dir.file("r.bin"), std::vector<std::string>(4000, std::string(100, 'A')));
    BankBinary bank(dir.file("r.bin"));
    std::uint64_t n, total, max;
    bank.estimate(n, total, max);
    EXPECT_EQ(n, 4000u);
    EXPECT_EQ(total, 400000u);
    EXPECT_EQ(max, 100u);

    // A threshold met within the first block scales it to the file.
    bank.setEstimateThreshold(10);
    bank.estimate(n, total, max);
    // The file holds two lengths and 4000 records of 29 bytes, 116008 in all, and the first block
    // ends at 99909. The block is counted to its end although the threshold of 10 is met early in
    // it.
    const std::uint64_t size = 8 + 29 * 4000, position = 4 + 29 * 3445;
    EXPECT_EQ(n, size * 3445 / position);
    EXPECT_EQ(total, size * 344500 / position);
    // The longest read is scaled like the sums: 116008 * 100 / 99909 gives 116, though no read has
    // more than 100 letters. The division comes last, since size / position on its own would round
    // down to 1.
    EXPECT_EQ(max, size * 100 / position);
}

}  // namespace
