/*
 * Checks how BankFasta reads, estimates and writes FASTA and FASTQ text, with exact lists of reads
 * and exact exception messages as the expected results. A typical case writes bytes to a file in a
 * temporary directory, plain or gzip, builds a bank on its path and walks the bank with readAll or
 * readMode. Constructing a bank does not fail on a missing or unreadable path: errors come out
 * when an iterator is built or walked, or when a read is inserted or flushed. So the refusal
 * checks wrap that later call in messageOf and keep the construction outside it. The writing half
 * inserts sequences into a bank and then compares the raw text of the file or reads it back
 * through a second bank.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BankTestUtil.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::Sequence;
using tyko::core::bank::impl::BankFasta;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::core::tools::misc::Data;
using tyko::test::Read;
using tyko::test::readAll;
using tyko::test::readWalk;
using tyko::test::TempDir;
using tyko::test::writeFile;
using tyko::test::writeGzip;

using Reads = std::vector<Read>;

// Builds the iterator directly instead of through bank.iterator(), because that call takes no
// comment mode. The reads are returned by value, so they outlive the iterator, which is released
// on return.
std::vector<Read> readMode(BankFasta& bank, BankFasta::Iterator::CommentMode_e mode) {
    LocalCounted<BankFasta::Iterator> it(new BankFasta::Iterator(bank, mode));
    return readWalk(*it);
}

// Runs the action and returns the message of the Exception it throws. An action that succeeds
// gives the fixed text "no exception", so a refusal that did not happen shows up as a readable
// string mismatch. Exceptions of other types are not caught here and fail the calling test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.getMessage();
    }
    return "no exception";
}

// One input text and the reads it must give, in file order. A read is written {header, quality,
// letters}, so a FASTA record has an empty middle string, and a FASTQ record with no bases has one
// too.
struct ParseCase {
    const char* name;
    std::string content;
    Reads expected;  // read in COMMENT_FULL mode
};

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const std::vector<ParseCase>& parseCases() {
    // Quality is ended by its letter count and not by what a line looks like. In the case of two
    // quality lines, the sequence has 6 letters and the first line gives 2, so "@III" is taken as
    // the 4 still needed although it opens like a header. The end of the file matters too: ">last"
    // without a line feed is an empty read, while a lone '>' in the same place is no read.
    static const std::vector<ParseCase> cases = {
        {"multi-line sequence, empty lines skipped",
         ">r1 desc\nACGT\n\nTTGG\n\n>r2\nCC\n",
         {{"r1 desc", "", "ACGTTTGG"}, {"r2", "", "CC"}}},
        {"CRLF in FASTA", ">r1 some text\r\nACGT\r\nGG\r\n", {{"r1 some text", "", "ACGTGG"}}},
        {"CRLF in FASTQ", "@q1 x\r\nACGT\r\n+\r\nIIII\r\n", {{"q1 x", "IIII", "ACGT"}}},
        {"quality over two lines, the second opening with '@'",
         "@q1\nACGTAC\n+\nII\n@III\n@q2\nAC\n+q2\nJJ\n",
         {{"q1", "II@III", "ACGTAC"}, {"q2", "JJ", "AC"}}},
        {"empty FASTQ sequence with its empty quality line",
         "@e\n+\n\n@n\nA\n+\nI\n",
         {{"e", "", ""}, {"n", "I", "A"}}},
        {"header followed by a header is an empty read", ">a\n>b\nAC\n", {{"a", "", ""}, {"b", "", "AC"}}},
        {"header at end of file without line feed", ">r1 xyz\nAC\n>last", {{"r1 xyz", "", "AC"}, {"last", "", ""}}},
        {"lower case and N kept", ">l\nacgtNNnn\nNa\n", {{"l", "", "acgtNNnnNa"}}},
        {"text before the first header skipped", "junk line\nmore\n>a\nA\n", {{"a", "", "A"}}},
        {"tab between identifier and text kept", ">r1\tmore text\nA\n", {{"r1\tmore text", "", "A"}}},
        {"a line of a lone CR is an empty line", ">c\n\r\nAC\n", {{"c", "", "AC"}}},
        {"a CR inside a line is kept", ">c\nAC\rGT\n", {{"c", "", "AC\rGT"}}},
        {"no header at all", "ACGT\nACGT\n", {}},
        {"a '>' that ends the file opens no record", ">a\nAC\n>", {{"a", "", "AC"}}},
        {"empty file", "", {}},
        {"FASTA then FASTQ records", ">f\nAAA\n@q\nCC\n+\n!!\n>g\nT\n",
         {{"f", "", "AAA"}, {"q", "!!", "CC"}, {"g", "", "T"}}},
        {"blank lines after a FASTQ record", "@q\nCC\n+\n!!\n \t\r\n\n@r\nA\n+\nI\n  \n",
         {{"q", "!!", "CC"}, {"r", "I", "A"}}},
        {"tab, CR and other letters in a sequence", ">a\nAC\tG\rT NRx-*\n", {{"a", "", "AC\tG\rT NRx-*"}}},
        {"a tab and a CR inside a long line",
         ">a\n" + std::string(20, 'A') + "\t" + std::string(20, 'C') + "\r" + "GT\n",
         {{"a", "", std::string(20, 'A') + "\t" + std::string(20, 'C') + "\rGT"}}},
        {"UTF-8 and control characters in a header", ">a caf\xC3\xA9 \x01\nACGT\n",
         {{"a caf\xC3\xA9 \x01", "", "ACGT"}}},
    };
    return cases;
}

TEST(BankFastaTest, ParsesTableOfRecordsPlainAndGzipAlike) {
    TempDir dir;
    // Both files are rewritten for each case before the banks are built on them. The expected list
    // is shared, so compression may not change a header, a quality or a letter.
    for (const ParseCase& c : parseCases()) {
        SCOPED_TRACE(c.name);
        const std::string plain = dir.file("reads.fa");
        const std::string packed = dir.file("reads.fa.gz");
        writeFile(plain, c.content);
        writeGzip(packed, c.content);
        BankFasta plainBank(plain);
        BankFasta packedBank(packed);
        EXPECT_EQ(readAll(plainBank), c.expected);
        EXPECT_EQ(readAll(packedBank), c.expected);
    }
}

// A quality of another length than its sequence would make the reader take
// the next record's lines for quality (what it leaves before the next header
// then gives it away); a sequence not followed by a '+' line was cut, or
// would have its quality letters read as bases; a byte no text holds is not
// a read's. Such records are refused, in reading and in the estimate.
TEST(BankFastaTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* name;
        // Some contents are joined from pieces so that a hex escape ends where it should: "\x02" +
        // "CG" cannot be one literal, since C is a hex digit and would be read as part of the
        // escape.
        std::string content;
        // The path is left out because each case runs on a plain and on a gzip file, and the loop
        // appends the name of the one in use.
        const char* expected;  // the message up to " in <file>"
    };
    // A further quality line that would pass the number of bases is not added to the reported
    // count: III then IIII for 6 bases is 3 + 4 = 7, reported as 3 letters. A first line that is
    // too long is counted whole, as III for 2 bases. In the case filled by the next record, 'a'
    // has 30 bases and 7 quality letters; "@b" adds 2 and the next sequence 21, which makes
    // exactly 30. The count then looks right, and the '+' line left over is what gives the fault
    // away.
    const std::vector<Case> cases = {
        {"short quality followed by records", "@r1\nACGT\n+\nII\n@r2\nAC\n+\nII\n@r3\nGG\n+\nII\n",
         "quality of read 'r1' (record 1) has 2 letters for 4 bases"},
        {"quality longer than the sequence", "@r1 text\nAC\n+\nIII\n",
         "quality of read 'r1' (record 1) has 3 letters for 2 bases"},
        {"second line overshoots", "@a\nACGTAC\n+\nIII\nIIII\n",
         "quality of read 'a' (record 1) has 3 letters for 6 bases"},
        {"file ends inside the quality", "@a\nA\n+\nI\n@b desc\nACG\n+\nI",
         "quality of read 'b' (record 2) has 1 letters for 3 bases"},
        {"file ends after the '+' line", "@a\nACGT\n+\n", "quality of read 'a' (record 1) has 0 letters for 4 bases"},
        {"empty sequence takes the next header for quality", "@e\n+\n@n\nA\n+\nI\n",
         "quality of read 'e' (record 1) has 2 letters for 0 bases"},
        {"quality line without '+', next header follows",
         "@r1\nACGTACGTCCA\nFFFFGGGGCCCCAAAATTT\n@r2\nAC\n+\nII\n",
         "read 'r1' (record 1) has no quality line"},
        {"file cut inside a header", "@a\nA\n+\nI\n@b some", "read 'b' (record 2) has no quality line"},
        {"file cut after a header line", "@a x\n", "read 'a' (record 1) has no quality line"},
        {"file cut inside a sequence", "@a\nA\n+\nI\n@b\nACG", "read 'b' (record 2) has no quality line"},
        {"file cut right after the '@'", "@a\nA\n+\nI\n\n@", "read '' (record 2) has no quality line"},
        {"a FASTA header before the '+' line", "@a\nACGT\n>b\nAC\n",
         "read 'a' (record 1) has no quality line"},
        {"CRLF record cut after its sequence", "@a\r\nAC\r\n", "read 'a' (record 1) has no quality line"},
        {"FASTA records, then a cut FASTQ one", ">f\nAC\n>g\nT\n@q\nGG",
         "read 'q' (record 3) has no quality line"},
        // A short quality that takes the next record's header and bases for
        // its own: that record's '+' line is left.
        {"short quality filled by the next record",
         "@a\nGGATCACAGTCTACACTGCTCACTCCAACC\n+\nIIIIIII\n@b\nCAGAGTATGTATACCACTGGG\n+\n"
         "IIIIIIIIIIIIIIIIIIIII\n",
         "read 'a' (record 1) is followed by text that opens no record"},
        {"quality too long by a second line", "@a\nACGTA\n+\nIIIII\nII\n@b\nA\n+\nI\n",
         "read 'a' (record 1) is followed by text that opens no record"},
        {"text between records", "@a\nA\n+\nI\njunk\n@b\nA\n+\nI\n",
         "read 'a' (record 1) is followed by text that opens no record"},
        {"a header after spaces", "@a\nA\n+\nI\n  @b\nA\n+\nI\n",
         "read 'a' (record 1) is followed by text that opens no record"},
        {"a gzip member after the last record",
         "@a\nA\n+\nI\n@b\nAC\n+\nII\n" + tyko::test::gzipMember("@c\nA\n+\nI\n"),
         "read 'b' (record 2) is followed by text that opens no record"},
        // Bytes that no text of letters holds, in a sequence.
        {"0xFF opening a sequence line", std::string(">a\nAC\n>b\nAC\n") + '\xFF' + "GT\n",
         "read 'b' (record 2) holds the binary byte 0xFF"},
        {"a control character", std::string(">a\nAC\x01GT\n"), "read 'a' (record 1) holds the binary byte 0x01"},
        {"DEL", std::string(">a\nACGT\x7F\n"), "read 'a' (record 1) holds the binary byte 0x7F"},
        {"a control character late in a long line", ">a\n" + std::string(37, 'A') + "\x02" + "CG\n",
         "read 'a' (record 1) holds the binary byte 0x02"},
        {"a byte above 0x7F inside a long line",
         ">a\n" + std::string(20, 'C') + "\xC3\xA9" + std::string(20, 'G') + "\n",
         "read 'a' (record 1) holds the binary byte 0xC3"},
        {"a byte above 0x7F in a FASTQ sequence", std::string("@q\nAC\x80G\n+\nIIII\n"),
         "read 'q' (record 1) holds the binary byte 0x80"},
        {"a gzip member after a FASTA record", ">a\nACGT\n" + tyko::test::gzipMember(">b\nACGT\n"),
         "read 'a' (record 1) holds the binary byte 0x1F"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last letter of the path picks the writer: "reads.fq" is written plain and
        // "reads.fq.gz" compressed. The contents that end with a gzip member are therefore
        // compressed a second time in the gzip form, and the inner member must still come out as
        // bytes of text.
        for (const std::string& path : {dir.file("reads.fq"), dir.file("reads.fq.gz")}) {
            if (path.back() == 'z') {
                writeGzip(path, c.content);
            } else {
                writeFile(path, c.content);
            }
            BankFasta bank(path);
            EXPECT_EQ(messageOf([&] { readAll(bank); }), std::string(c.expected) + " in " + path);
            // The estimate reads the same records and is refused alike.
            EXPECT_EQ(messageOf([&] { bank.estimateNbSequences(); }), std::string(c.expected) + " in " + path);
        }
    }
}

// A carriage return that ends a line is never part of a read: CRLF files
// read exactly as their LF forms, whatever the lines hold.
TEST(BankFastaTest, CrlfFilesReadAsTheirLfForms) {
    // The contents are written with LF alone; the CRLF form is derived from them in the loop, so
    // both forms are held to one expected list.
    const std::vector<ParseCase> cases = {
        {"empty line inside a FASTQ sequence",
         "@r1\n\nACGTACGTAC\n+\nIIIIIIIIII\n",
         {{"r1", "IIIIIIIIII", "ACGTACGTAC"}}},
        {"empty line opening a FASTA sequence", ">r\n\nACGT\n", {{"r", "", "ACGT"}}},
        {"blank lines between records",
         ">a\nAC\n\n\n@b x\nGT\n+\nII\n\n>c\nT\n",
         {{"a", "", "AC"}, {"b x", "II", "GT"}, {"c", "", "T"}}},
        {"empty reads", ">e\n\n>f\nA\n@g\n\n+\n\n", {{"e", "", ""}, {"f", "", "A"}, {"g", "", ""}}},
        {"empty headers", ">\nAC\n@\nG\n+\nI\n", {{"", "", "AC"}, {"", "I", "G"}}},
        {"header of an identifier and a space", ">r1 \nAC\n", {{"r1 ", "", "AC"}}},
        {"quality spread over lines with an empty one", "@q\nACGT\n+\nII\n\nII\n", {{"q", "IIII", "ACGT"}}},
        {"last line without a line feed", ">a\nAC\n>b x\nGT", {{"a", "", "AC"}, {"b x", "", "GT"}}},
    };
    TempDir dir;
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string crlf;
        for (const char ch : c.content) {
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        }
        // back() needs a non-empty string, so a case with empty content does not belong in this
        // table.
        if (c.content.back() != '\n') {
            crlf += '\r';  // a CR that ends the file ends its last line too
        }
        for (const std::string& content : {c.content, crlf}) {
            writeFile(dir.file("reads.fq"), content);
            writeGzip(dir.file("reads.fq.gz"), content);
            for (const char* name : {"reads.fq", "reads.fq.gz"}) {
                SCOPED_TRACE(name);
                BankFasta bank(dir.file(name));
                EXPECT_EQ(readAll(bank), c.expected);
                // Just the number of reads is compared in this mode, because it shortens headers:
                // "b x" would come back as "b" and no longer match the expected list.
                EXPECT_EQ(readMode(bank, BankFasta::Iterator::COMMENT_ID_ONLY).size(), c.expected.size());
            }
        }
    }
}

// Concatenated gzip members are one stream: `cat a.gz b.gz`, and BGZF files,
// which are made of many members and end with an empty one.
TEST(BankFastaTest, ReadsConcatenatedGzipMembersAndBgzf) {
    TempDir dir;
    // The cut between the two parts falls inside the sequence of 'b', after "CC" and without a
    // line feed. If the end of a member also ended a line or a record, the "GG" that opens the
    // second part would not be joined to it and 'b' would not read as CCGG.
    const std::string first = ">a\nACGT\n>b\nCC";
    const std::string second = "GG\n>c\nTTT\n";
    const Reads expected{{"a", "", "ACGT"}, {"b", "", "CCGG"}, {"c", "", "TTT"}};
    writeGzip(dir.file("1.gz"), first);
    writeGzip(dir.file("2.gz"), second);
    writeFile(dir.file("cat.fa.gz"), tyko::test::readFile(dir.file("1.gz")) + tyko::test::readFile(dir.file("2.gz")));
    // The closing empty block is required: a BGZF file that lacks it is refused, as
    // BgzfWithoutItsEndOfFileBlockIsRefused checks.
    writeFile(dir.file("reads.fa.bgz"),
              tyko::test::bgzfBlock(first) + tyko::test::bgzfBlock(second) + tyko::test::bgzfBlock(""));
    for (const char* name : {"cat.fa.gz", "reads.fa.bgz"}) {
        SCOPED_TRACE(name);
        BankFasta bank(dir.file(name));
        EXPECT_EQ(readAll(bank), expected);
    }
}

// Bytes after the last member are refused, unless they are all zero: tapes
// and block devices pad files so, and gzip accepts it. Padding and tails
// longer than the reader's input buffer included.
TEST(BankFastaTest, BytesAfterTheLastGzipMemberAreRefusedUnlessZero) {
    TempDir dir;
    writeGzip(dir.file("a.gz"), ">a\nACGT\n");
    // The bytes of one complete member, kept so that the tails below can be appended to it
    // unchanged.
    const std::string member = tyko::test::readFile(dir.file("a.gz"));
    const std::string zeros(300000, '\0');
    struct Case {
        std::string tail;
        bool refused;
    };
    // The length 7 is passed because a string built from the bare literal would stop at its first
    // zero byte and be empty; the seven bytes are two zeros, '>', 'b', a line feed, 'C' and a line
    // feed. The case of 300000 zeros followed by 0x01 shows that the tail is checked to its end
    // and not just at its start.
    const std::vector<Case> cases = {
        {">b\nCCCC\n", true},   {std::string(1, '\x1F'), true}, {std::string("\0\0>b\nC\n", 7), true},
        {zeros + "\x01", true}, {std::string(1, '\0'), false},  {std::string(16, '\0'), false},
        {zeros, false},
    };
    for (const Case& c : cases) {
        // The trace gives the size of the tail, since its bytes are mostly unprintable and can be
        // 300001 long.
        SCOPED_TRACE(c.tail.size());
        const std::string path = dir.file("all.fa.gz");
        writeFile(path, member + c.tail);
        BankFasta bank(path);
        if (c.refused) {
            EXPECT_EQ(messageOf([&] { readAll(bank); }),
                      "error reading file: " + path + " (data after the end of the gzip stream)");
        } else {
            EXPECT_EQ(readAll(bank), (Reads{{"a", "", "ACGT"}}));
        }
    }
}

// A BGZF file ends with an empty block: without it, the file was cut at a
// block boundary. Plain gzip members, one or several, have no such end.
TEST(BankFastaTest, BgzfWithoutItsEndOfFileBlockIsRefused) {
    using tyko::test::bgzfBlock;
    TempDir dir;
    writeGzip(dir.file("plain.gz"), ">c\nTTT\n");
    const std::string plainMember = tyko::test::readFile(dir.file("plain.gz"));
    const std::string a = bgzfBlock(">a\nACGT\n");
    const std::string b = bgzfBlock(">b\nCC\n");
    const std::string end = bgzfBlock("");
    const Reads ab{{"a", "", "ACGT"}, {"b", "", "CC"}};
    const Reads abc{{"a", "", "ACGT"}, {"b", "", "CC"}, {"c", "", "TTT"}};
    struct Case {
        const char* name;
        std::string bytes;
        Reads expected;  // empty: refused
    };
    // The empty block has to close the run of BGZF blocks, not merely occur in it: a + end + b is
    // refused because a data block follows the empty one. It need not be the last thing in the
    // file: in a + b + end + plainMember a plain member follows it and all three reads are
    // returned. Zero padding neither replaces the empty block nor hides its absence.
    const std::vector<Case> cases = {
        {"whole", a + b + end, ab},
        {"padded with zeros", a + b + end + std::string(512, '\0'), ab},
        {"empty block inside, none at the end", a + end + b, {}},
        {"cut at a block boundary", a + b, {}},
        {"cut at a boundary, then padded", a + b + std::string(100, '\0'), {}},
        {"one data block", a, {}},
        {"followed by a plain gzip member", a + b + end + plainMember, abc},
        {"after a plain gzip member", plainMember + a + b + end, {{"c", "", "TTT"}, ab[0], ab[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("reads.fa.gz");
        writeFile(path, c.bytes);
        BankFasta bank(path);
        if (c.expected.empty()) {
            const std::string message =
                "error reading file: " + path + " (BGZF file without its end-of-file block: truncated?)";
            EXPECT_EQ(messageOf([&] { readAll(bank); }), message);
            // The estimate meets the same refusal because these files hold a few reads at most, so
            // its sample runs to the end of the stream, where the absence is noticed.
            EXPECT_EQ(messageOf([&] { bank.estimateNbSequences(); }), message);
        } else {
            EXPECT_EQ(readAll(bank), c.expected);
        }
    }
}

TEST(BankFastaTest, CommentModes) {
    TempDir dir;
    writeFile(dir.file("r.fq"), "@r1 some text\r\nACGT\n+\nIIII\n");
    BankFasta bank(dir.file("r.fq"));
    // The header line ends in CR LF while the other lines end in LF, so this also checks that line
    // endings may be mixed within a record and that the CR stays out of the header.
    EXPECT_EQ(readMode(bank, BankFasta::Iterator::COMMENT_FULL), (Reads{{"r1 some text", "IIII", "ACGT"}}));
    EXPECT_EQ(readMode(bank, BankFasta::Iterator::COMMENT_ID_ONLY), (Reads{{"r1", "IIII", "ACGT"}}));
    // COMMENT_NONE drops the quality along with the header: the read comes back with its letters
    // alone, although the file holds IIII for it.
    EXPECT_EQ(readMode(bank, BankFasta::Iterator::COMMENT_NONE), (Reads{{"", "", "ACGT"}}));
}

TEST(BankFastaTest, ReadsLongerThanTheReadBufferAcrossRefills) {
    TempDir dir;
    std::uint64_t state = 7;
    const std::string chromosome = tyko::test::randomLetters(1000000, state);
    std::string content = ">chr long header\n";
    // Lines of 61 letters give 16393 full lines (999973 letters) and a last one of 27, which
    // substr shortens by itself. One sequence thus spans several fills of the 262144-byte buffer
    // and has to be put together from pieces.
    for (std::size_t i = 0; i < chromosome.size(); i += 61) {
        content += chromosome.substr(i, 61) + "\n";
    }
    Reads expected{{"chr long header", "", chromosome}};
    // These records take 18 to 22 bytes depending on the digits of i, so the buffer boundaries
    // fall at varying places inside a record: in a header, a sequence, a '+' line or a quality.
    // They also follow a FASTA record in the same file.
    for (int i = 0; i < 20000; ++i) {
        content += "@s" + std::to_string(i) + "\nACGTN\n+\n!!!!!\n";
        expected.push_back({"s" + std::to_string(i), "!!!!!", "ACGTN"});
    }
    writeFile(dir.file("big.fq"), content);
    writeGzip(dir.file("big.fq.gz"), content);
    BankFasta plain(dir.file("big.fq"));
    BankFasta packed(dir.file("big.fq.gz"));
    EXPECT_EQ(readAll(plain), expected);
    EXPECT_EQ(readAll(packed), expected);
}

TEST(BankFastaTest, SeveralFilesAreOneStreamWithConsecutiveIndexes) {
    TempDir dir;
    writeFile(dir.file("a.fa"), ">a1\nA\n>a2\nC\n");
    // A file without a record adds no read and uses up no index: 'c1' gets index 2, right after
    // 'a2' with index 1.
    writeFile(dir.file("b.fa"), "no record here\n");
    writeGzip(dir.file("c.fa.gz"), ">c1\nG\n>c2\nT\n");
    BankFasta bank({dir.file("a.fa"), dir.file("b.fa"), dir.file("c.fa.gz")});
    std::vector<std::uint64_t> indexes;
    LocalCounted<tyko::core::tools::dp::Iterator<Sequence>> it(bank.iterator());
    EXPECT_EQ(readWalk(*it, &indexes), (Reads{{"a1", "", "A"}, {"a2", "", "C"}, {"c1", "", "G"}, {"c2", "", "T"}}));
    EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    // A second pass reads the same reads and goes on numbering them.
    indexes.clear();
    EXPECT_EQ(readWalk(*it, &indexes).size(), 4u);
    // The second pass starts at 5 and not at 4: the first one ended at index 3, and one number is
    // skipped between two passes of the same iterator. Code that relies on indexes may count on
    // their increasing, not on their being without gaps across passes.
    EXPECT_EQ(indexes, (std::vector<std::uint64_t>{5, 6, 7, 8}));
    // A bank of several files takes the path of the first one as its identifier.
    EXPECT_EQ(bank.getId(), dir.file("a.fa"));
    // The result is -1 and not 4, even after two full passes: the bank does not report a count
    // here, and the estimate methods are the ones that give a number of reads.
    EXPECT_EQ(bank.getNbItems(), -1);
}

TEST(BankFastaTest, RefusesZeroOrMoreThanThirtyFiles) {
    EXPECT_EQ(messageOf([] { BankFasta bank(std::vector<std::string>{}); }),
              "bank files number is 0 but should be in [1..30]");
    EXPECT_EQ(messageOf([] { BankFasta bank(std::vector<std::string>(31, "x.fa")); }),
              "bank files number is 31 but should be in [1..30]");
    // Thirty is the last number accepted. The constructor checks the number of paths and does not
    // need the files to exist.
    EXPECT_NO_THROW(BankFasta(std::vector<std::string>(30, "x.fa")));
}

TEST(BankFastaTest, MissingFileFailsWhenAnIteratorOpensIt) {
    TempDir dir;
    writeFile(dir.file("a.fa"), ">a\nA\n");
    BankFasta bank({dir.file("a.fa"), dir.file("missing.fa")});
    // Building the iterator is enough to fail, with no call to first(), even though the missing
    // file is the second one. A bad path is thus reported before any read of the first file is
    // handed out.
    const std::string message = messageOf([&] { LocalCounted<BankFasta::Iterator> it(new BankFasta::Iterator(bank)); });
    // rfind with position 0 tests that the message starts with this text. The reason in
    // parentheses is left unchecked, since its wording comes from the system.
    EXPECT_EQ(message.rfind("error opening file: " + dir.file("missing.fa") + " (", 0), 0u) << message;
}

TEST(BankFastaTest, TruncatedGzipFailsNamingTheFile) {
    TempDir dir;
    std::string content;
    std::uint64_t state = 3;
    for (int i = 0; i < 5000; ++i) {
        content += ">r" + std::to_string(i) + "\n" + tyko::test::randomLetters(100, state) + "\n";
    }
    const std::string path = dir.file("cut.fa.gz");
    writeGzip(path, content);
    const std::string whole = tyko::test::readFile(path);
    // Half of the compressed bytes are kept, so the stream stops inside its data and the reader
    // has to tell this from a normal end of file. Reads before the cut may already have been
    // returned when the exception comes.
    writeFile(path, whole.substr(0, whole.size() / 2));
    BankFasta bank(path);
    const std::string message = messageOf([&] { readAll(bank); });
    EXPECT_EQ(message.rfind("error reading file: " + path, 0), 0u) << message;
    EXPECT_NE(message.find("unexpected end of file"), std::string::npos) << message;
}

TEST(BankFastaTest, ReadErrorFailsNamingTheFile) {
    TempDir dir;
    // A directory opens and then refuses to be read.
    BankFasta bank(dir.path());
    EXPECT_EQ(messageOf([&] { readAll(bank); }), "error reading file: " + dir.path() + " (Is a directory)");
}

TEST(BankFastaTest, ByteFFBeforeTheFirstHeaderOrInAPlusLineIsRefused) {
    TempDir dir;
    for (const std::string content : {"\xFF>a\nAC\n", "@a\nAC\n+\xFF\nII\n"}) {
        writeFile(dir.file("ff.fa"), content);
        BankFasta bank(dir.file("ff.fa"));
        // Where the byte stands decides the message. Before the first header or in a '+' line the
        // error names just the file, while 0xFF in a sequence is reported with its read and record
        // number, as in MalformedRecordsAreRefused.
        EXPECT_EQ(messageOf([&] { readAll(bank); }), "invalid byte 0xFF in file: " + dir.file("ff.fa"));
    }
}

TEST(BankFastaTest, SizeCountsGzipNamesFourTimes) {
    TempDir dir;
    const std::string gzDir = dir.file("gz");
    std::filesystem::create_directory(gzDir);
    writeFile(dir.file("a.fa.gz"), std::string(10, 'x'));
    // The directory puts "gz" in the path but not at the end of the name, so this file must be
    // counted once. The contents are not gzip data at all: the size goes by the name, not by the
    // bytes.
    writeFile(gzDir + "/b.fa", std::string(7, 'x'));
    // 10 bytes times 4 give 40, the 7 bytes of the plain name stay 7, a missing file counts as 0
    // and not as an error, and a bank of both files gives 40 + 7 = 47.
    EXPECT_EQ(BankFasta(dir.file("a.fa.gz")).getSize(), 40u);
    EXPECT_EQ(BankFasta(gzDir + "/b.fa").getSize(), 7u);
    EXPECT_EQ(BankFasta(dir.file("none.fa")).getSize(), 0u);
    EXPECT_EQ(BankFasta({dir.file("a.fa.gz"), gzDir + "/b.fa"}).getSize(), 47u);
}

TEST(BankFastaTest, EstimateIsExactWhenTheSampleReachesTheEnd) {
    TempDir dir;
    writeFile(dir.file("a.fa"), ">a\nACGT\n>b\nAC\n>c\nACGTACGTAC\n");
    BankFasta bank(dir.file("a.fa"));
    EXPECT_EQ(bank.getEstimateThreshold(), 5000u);
    // The three outputs start at 9, a value that none of the results has, so an output left
    // untouched or added to would be seen. The reads of 4, 2 and 10 letters give 3 reads, 16
    // letters and a longest read of 10.
    std::uint64_t n = 9, total = 9, max = 9;
    bank.estimate(n, total, max);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(total, 16u);
    EXPECT_EQ(max, 10u);
    EXPECT_EQ(bank.estimateNbSequences(), 3u);
    EXPECT_EQ(bank.estimateSequencesSize(), 16u);
    // The sample holds one read more than the threshold.
    bank.setEstimateThreshold(1);
    // A threshold of 1 makes a sample of 2 reads. The count is scaled by the bytes fetched from
    // the file and not by the bytes of the sampled reads: all 28 bytes arrive in the first buffer,
    // so 2 * 28 / 28 stays 2 although the file holds 3 reads.
    EXPECT_EQ(bank.estimateNbSequences(), 2u);
}

TEST(BankFastaTest, EstimateScalesASampleToTheBankSize) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 100000; ++i) {
        content += ">r\nACGTACGTAC\n";  // 14 bytes a read
    }
    writeFile(dir.file("a.fa"), content);
    BankFasta bank(dir.file("a.fa"));
    std::uint64_t n, total, max;
    bank.estimate(n, total, max);
    // One 262144-byte buffer holds 18724.57 reads: the scaled count is close.
    EXPECT_NEAR(static_cast<double>(n), 5001.0 * 1400000 / 262144, 1.0);
    // The ull suffix matters: the product 10 * 5001 * 1400000 is 70014000000, too large for 32
    // bits. The division then drops the fraction, which gives 267082.
    EXPECT_EQ(total, 10 * 5001ull * 1400000 / 262144);
}

// ---- writing ----

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // end has no initial value but is set by the condition before its first use. Text after the
    // last line feed is not added to the result; the check below the loop reports it instead.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(text.substr(start, end - start));
    }
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a complete last line, start is one past its line feed and
    // equals the size; empty text passes with no lines.
    EXPECT_EQ(start, text.size()) << "text does not end with a line feed";
    return result;
}

TEST(BankFastaTest, WritesFastaLinesOfSeventy) {
    TempDir dir;
    const std::string path = dir.file("out.fa");
    {
        BankFasta bank(path, false);
        for (std::size_t length : {150, 70, 140, 0}) {
            bank.insert(Sequence(std::string(length, 'A'), "r" + std::to_string(length)));
        }
        bank.flush();
    }
    const std::string a70(70, 'A');
    // 150 letters make lines of 70, 70 and 10. Lengths of 70 and 140 end on a full line with no
    // empty line after it, and a read of length 0 is a header alone.
    EXPECT_EQ(lines(tyko::test::readFile(path)),
              (std::vector<std::string>{">r150", a70, a70, "AAAAAAAAAA", ">r70", a70, ">r140", a70, a70, ">r0"}));
}

TEST(BankFastaTest, WritesFastqAndReadsItBack) {
    TempDir dir;
    const std::string path = dir.file("out.fq");
    Sequence read(std::string(150, 'C'), "r1 text");
    read.getQuality() = std::string(150, 'I');
    {
        BankFasta bank(path, true);
        bank.insert(read);
        bank.flush();
        // The file is read while the bank is still alive, so flush() by itself must have brought
        // the bytes to it. FASTQ sequences and qualities are not cut at 70 letters: all 150 stand
        // on one line, and the '+' line does not repeat the header.
        EXPECT_EQ(lines(tyko::test::readFile(path)),
                  (std::vector<std::string>{"@r1 text", std::string(150, 'C'), "+", std::string(150, 'I')}));
    }
    BankFasta bank(path);
    EXPECT_EQ(readAll(bank), (Reads{{"r1 text", std::string(150, 'I'), std::string(150, 'C')}}));
}

// Reads without quality (read from FASTA) get a placeholder quality as long
// as their sequence, so that the file reads back whole.
TEST(BankFastaTest, FastqRoundTripWithAndWithoutQualities) {
    TempDir dir;
    // The qualities "!#%+5" and "@@+" hold the letters that open a FASTQ header or a '+' line, so
    // the read-back also checks that they are not taken for structure. Reads with and without a
    // quality alternate in one file.
    const Reads written = {
        {"q1 with quality", "!#%+5", "ACGTN"}, {"f1 from fasta", "", "ACGTACGTAC"}, {"empty", "", ""},
        {"q2", "@@+", "GGC"},                    {"f2", "", std::string(300, 'T')},
    };
    const std::string path = dir.file("out.fq");
    {
        BankFasta bank(path, true);
        tyko::test::insertAll(bank, written);
    }
    Reads expected = written;
    // The expected list is the written one with the placeholder filled in where there was no
    // quality. For the read named "empty" the length is 0, so its quality stays empty.
    for (Read& read : expected) {
        if (read.quality.empty()) {
            read.quality.assign(read.letters.size(), BankFasta::PLACEHOLDER_QUALITY);
        }
    }
    BankFasta bank(path);
    EXPECT_EQ(readAll(bank), expected);

    // A quality of another length would write a record that cannot be read.
    Sequence bad("ACGT", "bad one");
    bad.getQuality() = "II";
    BankFasta out(dir.file("bad.fq"), true);
    // The refusal comes from insert() itself, before any flush, and names the read by its
    // identifier: 'bad', not the whole header "bad one".
    EXPECT_EQ(messageOf([&] { out.insert(bad); }),
              "cannot write read 'bad' to " + dir.file("bad.fq") + ": its quality has 2 letters for 4 bases");
}

TEST(BankFastaTest, WritesCodedAndPackedReadsAsLetters) {
    TempDir dir;
    const std::string path = dir.file("out.fa");
    Sequence coded;
    coded.getData().resize(4);
    coded.getData().setEncoding(Data::ENCODING_INTEGER);
    for (int i = 0; i < 4; ++i) {
        // Integer encoding holds one letter per byte. The codes 0, 1, 2, 3 come out as A, C, T, G,
        // so T comes before G and the file shows ACTG, not ACGT.
        coded.getData().getBuffer()[i] = static_cast<char>(i);
    }
    // A, C, G, T, A packed: 0x1E then 0x00.
    Sequence packed;
    // The size counts letters, not bytes: 5 letters fill one byte and use 2 bits of a second one,
    // and the 6 bits left there must not be written as letters.
    packed.getData().resize(5);
    packed.getData().setEncoding(Data::ENCODING_BINARY);
    // Packed letters take 2 bits each, the first one in the highest bits: 0x1E is 00 01 11 10,
    // which is A, C, G, T with the same codes as above. The top 2 bits of the next byte, 00, give
    // the final A.
    packed.getData().getBuffer()[0] = 0x1E;
    packed.getData().getBuffer()[1] = 0x00;
    {
        // There is no flush() here: the end of this block destroys the bank, and the text has to
        // be in the file by then, before it is read below.
        BankFasta bank(path, false);
        bank.insert(coded);
        bank.insert(packed);
    }
    EXPECT_EQ(tyko::test::readFile(path), ">\nACTG\n>\nACGTA\n");
}

TEST(BankFastaTest, WriterFailuresThrow) {
    TempDir dir;
    BankFasta unopenable(dir.file("no/such/dir/out.fa"), false);
    // The output is opened on the first insert, not by the constructor, so a path in a directory
    // that does not exist fails here.
    const std::string message = messageOf([&] { unopenable.insert(Sequence("ACGT", "r")); });
    EXPECT_EQ(message.rfind("error opening file: " + dir.file("no/such/dir/out.fa") + " (", 0), 0u) << message;

    // /dev/full accepts the open and refuses every write.
    BankFasta full("/dev/full", false);
    // Insert and flush are checked as one statement because buffering decides which of them meets
    // the failed write; the check asks just that the error is not lost.
    EXPECT_THROW(
        {
            full.insert(Sequence(std::string(100000, 'A'), "r"));
            full.flush();
        },
        Exception);
}

}  // namespace
