// The FASTA/FASTQ reader over any bytes. The first byte chooses the file: the
// rest as it is (plain, or gzip when it starts like gzip), or compressed into
// one or two gzip members, which must read exactly as the plain file. The
// reader either refuses the file with an Exception or gives reads whose
// quality, when present, is as long as the sequence; reads that the writers
// can represent come back unchanged through a FASTQ and a FASTA file.
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "support/ReadRecords.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::impl::BankFasta;
using tyko::core::system::Exception;
using tyko::test::Read;

struct Outcome {
    bool refused = false;
    std::vector<Read> reads;
    std::uint64_t estimated = 0;
};

Outcome readFile(const std::string& path) {
    Outcome outcome;
    try {
        BankFasta bank(path);
        std::uint64_t total = 0, longest = 0;
        bank.estimate(outcome.estimated, total, longest);
        outcome.reads = tyko::test::readAll(bank);
    } catch (const Exception&) {
        outcome.refused = true;
    }
    return outcome;
}

std::string gzipMember(const std::string& content) {
    z_stream z{};
    FUZZ_CHECK(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string out(deflateBound(&z, content.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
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
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string plain = tyko::fuzz::scratchFile("reads.fq");
    tyko::fuzz::writeBytes(plain, content);
    const Outcome outcome = readFile(plain);

    const unsigned form = data[0] % 3;
    // Compressed, in one member or split into two: the same reads, or the
    // same refusal. (Content that is itself gzip would be decompressed once.)
    const bool gzipContent = content.size() >= 2 && content[0] == '\x1F' && content[1] == '\x8B';
    if (form != 0 && !gzipContent) {
        const std::size_t cut = form == 1 ? content.size() : content.size() / 2;
        const std::string packed = tyko::fuzz::scratchFile("reads.fq.gz");
        tyko::fuzz::writeBytes(packed, gzipMember(content.substr(0, cut)) +
                                           (cut < content.size() ? gzipMember(content.substr(cut)) : ""));
        const Outcome unpacked = readFile(packed);
        FUZZ_CHECK(unpacked.refused == outcome.refused);
        FUZZ_CHECK(unpacked.reads == outcome.reads);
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
