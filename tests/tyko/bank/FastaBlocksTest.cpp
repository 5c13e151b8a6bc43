/*
 * Reads the same sequence files in two ways, through the bank's iterator and through FastaBlocks
 * with a FastaParser on each block, and expects equal sequences and equal failure messages. Both
 * ways put what they read into an Outcome, and expectBlocksReadAsTheFile compares the two at nine
 * block sizes. A pread defined here stands before the system's one for the test program. It shares
 * a single PreadFault with the one test that sets its offsets from the main thread while two
 * worker threads cut blocks; that test must set the offsets back, as the fault lives as long as
 * the process.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BankTestUtil.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/bank/impl/FastaBlocks.hpp"
#include "tyko/bank/impl/FastaParser.hpp"
#include "tyko/system/Exception.hpp"

// The process's pread, which a test can make fail at one offset once the
// read at a later offset is done, so that a block fails after a later one
// was read on another thread. Every other read goes to the system's pread.
namespace {

// The mutex guards the other fields, which the test thread writes and the reading threads look at.
// Offsets are compared without regard to the file descriptor, so a set offset applies to every
// pread of the process.
struct PreadFault {
    std::mutex mutex;
    std::condition_variable changed;
    // A pread has no valid negative offset, so -1 here and in awaited leaves ordinary reads alone.
    off_t failing = -1;
    off_t awaited = -1;
    bool awaitedDone = false;
};

// A local static is built on the first call, by one thread only, so even a pread made before main
// finds a ready mutex.
PreadFault& preadFault() {
    static PreadFault fault;
    return fault;
}

}  // namespace

// C linkage gives the function the plain name pread, so that calls to the library function resolve
// to this definition.
extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    // RTLD_NEXT finds the next pread in the search order after this program's own; a call by name
    // would come back here and recurse without end.
    static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    PreadFault& fault = preadFault();
    std::unique_lock<std::mutex> lock(fault.mutex);
    if (offset == fault.failing) {
        // The wait gives up the mutex, which the awaited read needs to set its flag. The predicate
        // also covers an awaited read that finished earlier. After ten seconds the read fails all
        // the same, so a test in which the later read never comes does not hang.
        fault.changed.wait_for(lock, std::chrono::seconds(10), [&] { return fault.awaitedDone; });
        errno = EIO;
        return -1;
    }
    // Taken while the lock is held, because the offsets may change once it is released for the
    // system's read. Without that release, reads on several threads would go one at a time.
    const bool awaited = offset == fault.awaited;
    lock.unlock();
    const ssize_t count = real(fd, buffer, size, offset);
    if (awaited) {
        lock.lock();
        // Set after the real read has returned, so the failing read wakes only when the later
        // block has been read.
        fault.awaitedDone = true;
        fault.changed.notify_all();
    }
    return count;
}

namespace {

using tyko::core::bank::impl::BankFasta;
using tyko::core::bank::impl::FastaBlock;
using tyko::core::bank::impl::FastaBlocks;
using tyko::core::bank::impl::FastaInput;
using tyko::core::bank::impl::FastaParser;
using tyko::core::system::Exception;
using tyko::test::TempDir;
using tyko::test::writeFile;
using tyko::test::writeGzip;

// The sequences of a bank in file order, or the message that refused it.
struct Outcome {
    std::vector<std::string> sequences;
    std::string failure;
    // Not part of the equality; it stays 0 for the iterator, which knows no blocks.
    int faultyBlocks = 0;

    bool operator==(const Outcome& other) const { return sequences == other.sequences && failure == other.failure; }
};

// The oracle: the bank's own iterator over the whole files.
Outcome throughIterator(const std::vector<std::string>& files) {
    Outcome outcome;
    try {
        BankFasta bank(files);
        BankFasta::Iterator it(bank, BankFasta::Iterator::COMMENT_NONE);
        for (it.first(); !it.isDone(); it.next()) {
            // Copies the bytes by length. Sequences gathered before an exception stay in the
            // outcome, so the comparison also covers what was read ahead of a refusal.
            outcome.sequences.emplace_back(it.item().getDataBuffer(), it.item().getDataSize());
        }
    } catch (const Exception& e) {
        outcome.failure = e.getMessage();
    }
    return outcome;
}

// Reads on one thread and reuses the same block and parser throughout. An exception from the
// constructor, from next() or from the parser ends the reading and leaves its message as the
// outcome.
Outcome throughBlocks(const std::vector<std::string>& files, std::size_t blockSize) {
    Outcome outcome;
    try {
        FastaBlocks blocks(files, blockSize);
        FastaBlock block;
        FastaParser parser(false);
        while (blocks.next(block)) {
            // Counted before parsing, since the parser is expected to throw on a faulty block and
            // so leave the loop.
            outcome.faultyBlocks += block.faulty;
            FastaInput input(blocks.name(block.file), block.data(), block.size, block.records);
            while (parser.read(input)) {
                outcome.sequences.push_back(parser.sequence());
            }
            // Reached only if the parser took the faulty block without throwing; the text differs
            // from the iterator's message, so the comparison fails.
            if (block.faulty) {
                outcome.failure = "the parser read a faulty block to its end";
                break;
            }
        }
    } catch (const Exception& e) {
        outcome.failure = e.getMessage();
    }
    return outcome;
}

// Block sizes from one byte, where every record crosses blocks, to more
// than the whole file.
const std::size_t BLOCK_SIZES[] = {1, 2, 3, 5, 8, 13, 40, 1000, FastaBlocks::BLOCK_SIZE};

// The iterator decides which sequences and message are right; wellFormed only bounds the faulty
// blocks. One is the most a refused file can show, as throughBlocks stops at the first.
void expectBlocksReadAsTheFile(const std::vector<std::string>& files, bool wellFormed) {
    const Outcome expected = throughIterator(files);
    for (const std::size_t blockSize : BLOCK_SIZES) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        const Outcome got = throughBlocks(files, blockSize);
        EXPECT_EQ(got.sequences, expected.sequences);
        EXPECT_EQ(got.failure, expected.failure);
        // A block is faulty in a file that is refused, and only there.
        EXPECT_LE(got.faultyBlocks, wellFormed ? 0 : 1);
    }
}

// Every form the parser reads: the framing must end each record where the
// parser does, whatever block boundary falls inside it.
TEST(FastaBlocksTest, BlocksReadAsTheWholeFile) {
    struct Case {
        const char* name;
        std::string content;
        bool wellFormed;
    };
    // Some cases depend on exact lengths. In the two-line quality case, q1 has 6 letters and its
    // quality is 2 + 4, so the line "@III" is quality and no header. In "short quality filled by
    // the next record", 30 letters have 7 quality characters, and the next lines "@b" and 21
    // letters bring them to exactly 30, so a count of characters alone would not notice the fault
    // there.
    const std::vector<Case> cases = {
        {"FASTQ", "@r1 x\nACGT\n+\nIIII\n@r2\nGG\n+r2\n@@\n", true},
        {"multi-line FASTA with empty lines", ">r1 desc\nACGT\n\nTTGG\n\n>r2\nCC\n>r3\nA\n", true},
        {"CRLF", "@q1 x\r\nACGT\r\n+\r\nIIII\r\n>f\r\nAC\r\nGT\r\n>g\r\nT\r\n", true},
        {"quality over two lines, the second opening with '@' or '+'",
         "@q1\nACGTAC\n+\nII\n@III\n@q2\nACG\n+\nI\n+I\n@q3\nA\n+\nI\n", true},
        {"empty FASTQ sequence", "@e\n+\n\n@n\nA\n+\nI\n", true},
        {"header followed by a header", ">a\n>b\nAC\n>c\n", true},
        {"text before the first record", "junk\nmore\n>a\nA\n@q\nC\n+\nI\n\n@r\nG\n+\nJ\n", true},
        {"blank lines after FASTQ records", "@q\nC\n+\nI\n \t\r\n\n>a\nA\n@r\nG\n+\nJ\n  \n", true},
        {"tab, CR and other letters in a sequence", ">a\nAC\tG\rT NRx-*\n>b\nA\n", true},
        {"header ending in CR alone", "@a\r\nAC\n+\nII\n>b\t\r\nGG\n", true},
        {"a lone CR line in a sequence", ">c\n\r\nAC\n\r\nGT\n>d\nA\n", true},
        {"a CR inside a line", ">c\nAC\rGT\n>d\nA\n", true},
        {"FASTA record with a '+' line", ">f\nAC\n+\nII\n>g\nT\n", true},
        {"file ending inside the last FASTA header", ">r1 xyz\nAC\n>last", true},
        {"a '>' that ends the file", ">a\nAC\n>", true},
        {"no header", "ACGT\nACGT\n", true},
        {"empty file", "", true},
        {"short quality", "@r1\nACGT\n+\nII\n@r2\nAC\n+\nII\n", false},
        {"quality longer than the sequence", "@a\nAC\n+\nI\n@b\nAC\n+\nIII\n@c\nA\n+\nI\n", false},
        {"FASTQ record without '+' line", "@a\nA\n+\nI\n@r1\nACGT\n@r2\nAC\n+\nII\n", false},
        {"a FASTA header before the '+' line", "@a\nACGT\n>b\nAC\n", false},
        {"file cut inside a quality", "@a\nA\n+\nI\n@b desc\nACG\n+\nI", false},
        {"file cut after a FASTQ header", "@a\nA\n+\nI\n@b x\n", false},
        {"0xFF opening a sequence line", std::string(">a\nAC\n>b\nAC\n") + '\xFF' + "GT\n>c\nA\n", false},
        {"0xFF before the first header", std::string("\xFF>a\nAC\n"), false},
        {"0xFF in a '+' line", std::string("@a\nA\n+\nI\n@b\nAC\n+\xFF\nII\n"), false},
        {"0xFF between records", std::string("@a\nA\n+\nI\n\xFF@b\nAC\n+\nII\n"), false},
        {"text after a FASTQ record", "@q\nC\n+\nI\njunk\n\n@r\nG\n+\nJ\n", false},
        {"short quality filled by the next record",
         "@a\nGGATCACAGTCTACACTGCTCACTCCAACC\n+\nIIIIIII\n@b\nCAGAGTATGTATACCACTGGG\n+\n"
         "IIIIIIIIIIIIIIIIIIIII\n",
         false},
        {"quality too long by a second line", "@a\nACGTA\n+\nIIIII\nII\n@b\nA\n+\nI\n", false},
        {"a header after spaces", "@a\nA\n+\nI\n \n  @b\nA\n+\nI\n", false},
        {"a gzip member after a FASTQ record", "@a\nA\n+\nI\n" + tyko::test::gzipMember("@b\nA\n+\nI\n"), false},
        {"a gzip member after a FASTA record", ">a\nACGT\n" + tyko::test::gzipMember(">b\nA\n"), false},
        {"a control character in a sequence", ">a\nA\n>b\nAC\x01GT\n>c\nA\n", false},
        {"a byte above 0x7F in a sequence", ">a\nA\n>b\nAC\n\x80GT\n>c\nA\n", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("reads.fq"), c.content);
        expectBlocksReadAsTheFile({dir.file("reads.fq")}, c.wellFormed);
        writeGzip(dir.file("reads.fq.gz"), c.content);
        expectBlocksReadAsTheFile({dir.file("reads.fq.gz")}, c.wellFormed);
    }
}

// Random records of every form, over several files, one of them empty: the
// same reads in the same order, and the numbering of records in a message
// goes on across blocks.
TEST(FastaBlocksTest, SeveralFilesOfRandomRecords) {
    TempDir dir;
    std::uint64_t state = 7;
    // Uses the high bits of the state, as the low bits of such a generator repeat after short
    // periods. n must not be 0.
    auto draw = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    std::vector<std::string> files;
    for (int f = 0; f < 3; ++f) {
        std::string content;
        const char* newline = f == 2 ? "\r\n" : "\n";
        // The condition on f leaves the middle file empty, between two files with records.
        for (int r = 0; f != 1 && r < 200; ++r) {
            const std::string letters = tyko::test::randomLetters(draw(90), state);
            const bool fastq = draw(2) == 0;
            content += (fastq ? "@r" : ">r") + std::to_string(r) + (draw(3) == 0 ? " some text" : "") + newline;
            // Sequence lines of random widths, some empty lines between them.
            for (std::size_t at = 0; at < letters.size();) {
                // A width of 1 to 40 may reach past the end; substr then returns just the letters
                // left, and the loop ends.
                const std::size_t width = 1 + draw(40);
                content += letters.substr(at, width) + newline;
                at += width;
                if (draw(5) == 0) {
                    content += newline;
                }
            }
            if (fastq) {
                content += std::string("+") + newline;
                // A quality made of '@' gives lines that look like headers, which only the
                // sequence length tells apart.
                const std::string quality(letters.size(), draw(2) == 0 ? '@' : 'I');
                // The split lies below the size, so 0 gives an empty first line and then the whole
                // quality. An empty sequence skips the draw, which would divide by zero, and gets
                // a single empty quality line.
                const std::size_t split = letters.empty() ? 0 : draw(letters.size());
                content += quality.substr(0, split) + newline;
                if (split < quality.size()) {
                    content += quality.substr(split) + newline;
                }
            }
        }
        files.push_back(dir.file("reads" + std::to_string(f) + ".fq"));
        writeFile(files.back(), content);
    }
    expectBlocksReadAsTheFile(files, true);

    // A malformed record late in the last file: the same message, record
    // number included.
    writeFile(files.back(), "@a\nAC\n+\nII\n" + std::string(500, '\n') + "@b\nACGT\n+\nII\n@c\nA\n+\nI\n");
    expectBlocksReadAsTheFile(files, false);
}

TEST(FastaBlocksTest, RecordsLongerThanABlockGrowIt) {
    // The two records with 5000 letters exceed the block sizes up to 1000; short records around
    // them show a loss at either edge.
    TempDir dir;
    std::uint64_t state = 3;
    const std::string longRead = tyko::test::randomLetters(5000, state);
    writeFile(dir.file("long.fa"), ">a\nAC\n>long\n" + longRead + "\n>b\nG\n@q\n" + longRead + "\n+\n" +
                                       std::string(5000, 'I') + "\n>c\nT\n");
    expectBlocksReadAsTheFile({dir.file("long.fa")}, true);
}

// Block 3 fails after block 4 was read on the other thread: block 4 must not
// be cut (its bytes do not follow the carried ones), nor any block after it.
TEST(FastaBlocksTest, NoBlockIsCutAfterAFailedRead) {
    TempDir dir;
    std::string content;
    for (int r = 0; r < 100; ++r) {
        content += ">r" + std::to_string(r) + "\nACGTACGT\n";
    }
    writeFile(dir.file("reads.fa"), content);
    constexpr std::size_t BLOCK = 64;
    FastaBlocks blocks({dir.file("reads.fa")}, BLOCK);
    {
        std::lock_guard<std::mutex> lock(preadFault().mutex);
        // Block n is read from offset n * 64, so block 3 is the read at 192 and block 4 the one at
        // 256. The file has 1390 bytes, which leaves many blocks after these.
        preadFault().failing = 3 * BLOCK;
        preadFault().awaited = 4 * BLOCK;
    }
    std::mutex results;
    std::vector<std::uint64_t> cut;
    std::vector<std::string> failures;
    // A failure does not end the loop: the thread asks again until next() returns false, so a
    // block cut after the failure would show up in the results.
    auto take = [&] {
        FastaBlock block;
        for (;;) {
            try {
                if (!blocks.next(block)) {
                    return;
                }
                std::lock_guard<std::mutex> lock(results);
                cut.push_back(block.number);
            } catch (const Exception& e) {
                std::lock_guard<std::mutex> lock(results);
                failures.push_back(e.getMessage());
            }
        }
    };
    // Two threads are needed, as one waits inside the read of block 3 while the other reads block
    // 4.
    std::thread first(take), second(take);
    first.join();
    second.join();
    {
        std::lock_guard<std::mutex> lock(preadFault().mutex);
        preadFault().failing = preadFault().awaited = -1;
    }
    std::sort(cut.begin(), cut.end());
    // Threads finish in any order, hence the sorting; the capital of "Input/output" sorts before
    // the small "a" of the other message.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(cut, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "error reading file: " + dir.file("reads.fa") + " (Input/output error)",
                            "error reading file: " + dir.file("reads.fa") + " (a block before could not be read)"}));
}

TEST(FastaBlocksTest, FilesThatCannotBeReadFailAsInTheIterator) {
    TempDir dir;
    writeFile(dir.file("a.fa"), ">a\nA\n");
    for (const std::vector<std::string>& files : {std::vector<std::string>{dir.file("a.fa"), dir.file("missing.fa")},
                                                  std::vector<std::string>{dir.file("a.fa"), dir.path()}}) {
        EXPECT_EQ(throughBlocks(files, 8).failure, throughIterator(files).failure);
        // Without this, two readers that both accepted the files would pass as equal.
        EXPECT_NE(throughBlocks(files, 8).failure, "");
    }
}

}  // namespace
