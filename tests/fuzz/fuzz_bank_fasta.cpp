// The FASTA/FASTQ reader over any bytes. The first byte chooses the file and
// the estimate's threshold; the rest is the content. The file is the content
// as it is (plain, or gzip when it starts like gzip), or compressed into one
// or two gzip members, into BGZF blocks, or into one member followed by zero
// padding: every compressed form must read exactly as the plain file, and
// BGZF cut before its end-of-file block or a member followed by other bytes
// must be refused. Where the reference reader of the harness reads the
// content as well formed, the library gives exactly its reads and an
// estimate consistent with them; where the reference sees a FASTQ record cut,
// of the wrong quality length or followed by text that opens no record, or a
// byte no sequence text holds, the library refuses the file. Reads that
// the writers can represent come back unchanged through a FASTQ and a FASTA
// file. The plain file cut into blocks of whole records, as the conversion
// parses it on several threads, gives the same sequences or the same refusal.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "ReferenceReader.hpp"
#include "support/GzipMembers.hpp"
#include "support/ReadRecords.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/bank/impl/FastaBlocks.hpp"
#include "tyko/bank/impl/FastaParser.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::impl::BankFasta;
using tyko::core::bank::impl::FastaBlock;
using tyko::core::bank::impl::FastaBlocks;
using tyko::core::bank::impl::FastaInput;
using tyko::core::bank::impl::FastaParser;
using tyko::core::system::Exception;
using tyko::fuzz::ReferenceReads;
using tyko::test::gzipMember;
using tyko::test::Read;

struct Estimate {
    std::uint64_t nbSequences = 0;
    std::uint64_t totalSize = 0;
    std::uint64_t maxSize = 0;
};

struct Outcome {
    bool refused = false;
    std::string message;
    std::vector<Read> reads;
    bool estimateRefused = false;
    Estimate estimate;
    std::uint64_t bankSize = 0;
};

Outcome readFile(const std::string& path, std::uint64_t threshold) {
    Outcome outcome;
    BankFasta bank(path);
    bank.setEstimateThreshold(threshold);
    outcome.bankSize = bank.getSize();
    try {
        bank.estimate(outcome.estimate.nbSequences, outcome.estimate.totalSize, outcome.estimate.maxSize);
    } catch (const Exception&) {
        outcome.estimateRefused = true;
    }
    try {
        outcome.reads = tyko::test::readAll(bank);
    } catch (const Exception& e) {
        outcome.refused = true;
        outcome.message = e.getMessage();
    }
    return outcome;
}

// The file cut into blocks for parsing on several threads reads as the whole
// file: the same sequences, or the same refusal. A block that ends with a
// record the parser refuses must make its parser throw. A compressed file
// is refused alike, but the blocks read ahead of the parser, so that a fault
// of the compression may be met before a fault of the text or after it.
void checkBlocks(const std::string& path, const Outcome& outcome, std::size_t blockSize, bool compressed) {
    std::vector<std::string> sequences;
    std::string message;
    try {
        FastaBlocks blocks({path}, blockSize);
        FastaBlock block;
        FastaParser parser(false);
        while (blocks.next(block)) {
            FastaInput input(blocks.name(block.file), block.data(), block.size, block.records);
            while (parser.read(input)) {
                sequences.push_back(parser.sequence());
            }
            FUZZ_CHECK(!block.faulty);
        }
    } catch (const Exception& e) {
        message = e.getMessage();
    }
    FUZZ_CHECK(compressed ? message.empty() == outcome.message.empty() : message == outcome.message);
    if (!outcome.refused) {
        FUZZ_CHECK(sequences.size() == outcome.reads.size());
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            FUZZ_CHECK(sequences[i] == outcome.reads[i].letters);
        }
    }
}

// The estimate scans the first threshold + 1 reads and scales them by the
// bank size over the bytes read so far, which lie between the end of the
// last read counted and the whole content (exactly the whole content when
// every read was counted).
void checkEstimate(const Outcome& outcome, const ReferenceReads& reference, std::uint64_t threshold,
                   std::size_t contentSize) {
    FUZZ_CHECK(!outcome.estimateRefused);
    const std::size_t counted = std::min<std::size_t>(reference.reads.size(), threshold + 1);
    Estimate sample;
    for (std::size_t i = 0; i < counted; ++i) {
        const std::uint64_t length = reference.reads[i].letters.size();
        ++sample.nbSequences;
        sample.totalSize += length;
        sample.maxSize = std::max(sample.maxSize, length);
    }
    const bool whole = counted == reference.reads.size();
    const std::uint64_t least = whole ? contentSize : reference.ends[counted - 1];
    auto scaled = [&](std::uint64_t value, std::uint64_t bytes) {
        return bytes == 0
                   ? value
                   : static_cast<std::uint64_t>(static_cast<unsigned __int128>(value) * outcome.bankSize / bytes);
    };
    const std::uint64_t Estimate::*fields[] = {&Estimate::nbSequences, &Estimate::totalSize, &Estimate::maxSize};
    for (const auto field : fields) {
        FUZZ_CHECK(outcome.estimate.*field >= scaled(sample.*field, contentSize));
        FUZZ_CHECK(outcome.estimate.*field <= scaled(sample.*field, least));
    }
}

// The content in BGZF blocks of 1 to 256 bytes, sized by its own bytes.
std::string bgzfBlocks(const std::string& content) {
    std::string blocks;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t length = 1 + static_cast<unsigned char>(content[at]);
        blocks += tyko::test::bgzfBlock(content.substr(at, length));
        at += length;
    }
    return blocks;
}

// Letters on one line and texts without carriage returns, which the reader
// drops at line ends, are written and read back unchanged.
bool representable(const Read& read) {
    for (const char c : read.letters) {
        if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return read.comment.find('\r') == std::string::npos && read.quality.find('\r') == std::string::npos;
}

void checkRoundTrip(const std::vector<Read>& reads, bool fastq) {
    const std::string path = tyko::fuzz::scratchFile(fastq ? "written.fq" : "written.fa");
    {
        BankFasta out(path, fastq);
        tyko::test::insertAll(out, reads);
    }
    if (reads.empty()) {
        return;
    }
    std::vector<Read> expected = reads;
    for (Read& read : expected) {
        if (!fastq) {
            read.quality.clear();
        } else if (read.quality.empty()) {
            read.quality.assign(read.letters.size(), BankFasta::PLACEHOLDER_QUALITY);
        }
    }
    BankFasta written(path);
    FUZZ_CHECK(tyko::test::readAll(written) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const std::uint64_t THRESHOLDS[] = {5000, 0, 1, 3};
    const unsigned form = data[0] % 6;
    const std::uint64_t threshold = THRESHOLDS[(data[0] / 6) % 4];
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string plain = tyko::fuzz::scratchFile("reads.fq");
    tyko::fuzz::writeBytes(plain, content);
    const Outcome outcome = readFile(plain, threshold);

    // Content that is itself gzip is decompressed when read as it is: the
    // reference and the compressed forms apply to text only.
    const bool gzipContent = content.size() >= 2 && content[0] == '\x1F' && content[1] == '\x8B';
    checkBlocks(plain, outcome, 1 + size % 29, gzipContent);
    ReferenceReads reference;
    reference.verdict = ReferenceReads::UNCLAIMED;
    if (!gzipContent) {
        reference = tyko::fuzz::referenceReads(content);
    }
    if (reference.verdict == ReferenceReads::WELL_FORMED) {
        FUZZ_CHECK(!outcome.refused);
        FUZZ_CHECK(outcome.reads == reference.reads);
        checkEstimate(outcome, reference, threshold, content.size());
    } else if (reference.verdict == ReferenceReads::MUST_REFUSE) {
        FUZZ_CHECK(outcome.refused);
    }

    if (form != 0 && !gzipContent) {
        std::string packed;
        bool refused = outcome.refused;
        if (form == 1) {
            packed = gzipMember(content);
        } else if (form == 2) {
            packed = gzipMember(content.substr(0, content.size() / 2)) + gzipMember(content.substr(content.size() / 2));
        } else if (form == 3) {
            packed = bgzfBlocks(content) + tyko::test::bgzfBlock("");
        } else if (form == 4) {
            // Cut at a block boundary: refused, unless no block holds data.
            packed = bgzfBlocks(content);
            refused = !content.empty();
        } else {
            // Zero padding is accepted, any other byte after it refused.
            packed = gzipMember(content) + std::string(1 + content.size() % 7, '\0');
            if (content.size() % 2 == 1) {
                packed += 'x';
                refused = true;
            }
        }
        const std::string path = tyko::fuzz::scratchFile("reads.fq.gz");
        tyko::fuzz::writeBytes(path, packed);
        const Outcome unpacked = readFile(path, threshold);
        FUZZ_CHECK(unpacked.refused == refused);
        if (!refused) {
            FUZZ_CHECK(unpacked.reads == outcome.reads);
            if (reference.verdict == ReferenceReads::WELL_FORMED) {
                checkEstimate(unpacked, reference, threshold, content.size());
            }
        }
    }
    if (outcome.refused) {
        return 0;
    }
    for (const Read& read : outcome.reads) {
        FUZZ_CHECK(read.quality.empty() || read.quality.size() == read.letters.size());
        if (!representable(read)) {
            return 0;
        }
    }
    checkRoundTrip(outcome.reads, true);
    checkRoundTrip(outcome.reads, false);
    return 0;
}
