// Throughput of the banks: parsing FASTA and FASTQ, plain and gzip, of short
// reads (150 letters) and of long records (1 Mbp over 60-letter lines), the
// conversion of a 100 Mbp genome as one record and as 100 records, and
// writing and re-reading the binary bank, beside zlib's bare decompression
// of the same gzip files. Bytes per second count the text
// bytes (uncompressed for gzip) or, for the binary bank, the nucleotides.
// Inputs of about 32 MB (the genomes: 100 MB) are made once, in the
// temporary directory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/bank/impl/BankConverterAlgorithm.hpp"
#include "tyko/bank/impl/BankFasta.hpp"

using namespace tyko::core;
using bank::Sequence;
using bank::impl::BankBinary;
using bank::impl::BankConverterAlgorithm;
using bank::impl::BankFasta;

namespace {

constexpr std::size_t INPUT_BYTES = 32 << 20;

std::string benchPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/tyko-bench-" + std::to_string(getpid()) + "-" + name;
}

std::string randomLetters(std::size_t length, std::uint64_t& state) {
    static const char LETTERS[] = "ACGT";
    std::string letters(length, 'A');
    for (char& c : letters) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = LETTERS[state >> 62];
    }
    return letters;
}

// GENOME_*: a genome of GENOME_LETTERS letters as one record, as an
// assembled chromosome is, or cut into 100 records.
enum Kind { FASTA_SHORT, FASTQ_SHORT, FASTA_LONG, GENOME_ONE_RECORD, GENOME_100_RECORDS };
constexpr std::size_t GENOME_LETTERS = 100000000;

// The genome over lines of 60 letters, in `records` records of equal length.
std::string makeGenome(std::size_t records) {
    std::uint64_t state = 1;
    const std::string genome = randomLetters(GENOME_LETTERS, state);
    std::string text;
    text.reserve(GENOME_LETTERS + GENOME_LETTERS / 60 + 64 * records);
    const std::size_t length = GENOME_LETTERS / records;
    for (std::size_t r = 0; r < records; ++r) {
        text += ">chr" + std::to_string(r) + "\n";
        for (std::size_t at = r * length; at < (r + 1) * length; at += 60) {
            text.append(genome, at, std::min<std::size_t>(60, (r + 1) * length - at)).append("\n");
        }
    }
    return text;
}

std::string makeText(Kind kind) {
    if (kind == GENOME_ONE_RECORD || kind == GENOME_100_RECORDS) {
        return makeGenome(kind == GENOME_ONE_RECORD ? 1 : 100);
    }
    std::uint64_t state = 1;
    std::string text;
    text.reserve(INPUT_BYTES + (2 << 20));
    for (std::size_t i = 0; text.size() < INPUT_BYTES; ++i) {
        const std::string name = "read" + std::to_string(i) + " length=150";
        if (kind == FASTQ_SHORT) {
            text += "@" + name + "\n" + randomLetters(150, state) + "\n+\n" + std::string(150, 'I') + "\n";
        } else if (kind == FASTA_SHORT) {
            text += ">" + name + "\n" + randomLetters(150, state) + "\n";
        } else {
            text += ">chr" + std::to_string(i) + "\n";
            const std::string record = randomLetters(1000000, state);
            for (std::size_t at = 0; at < record.size(); at += 60) {
                text += record.substr(at, 60) + "\n";
            }
        }
    }
    return text;
}

struct Input {
    std::string path;
    std::size_t textBytes;
};

// The input file of a kind, made on first use and removed at exit.
const Input& inputFile(Kind kind, bool gzip) {
    static std::map<std::pair<int, bool>, Input> files;
    static struct Cleanup {
        ~Cleanup() {
            for (const auto& entry : files) {
                std::remove(entry.second.path.c_str());
            }
        }
    } cleanup;
    auto found = files.find({kind, gzip});
    if (found != files.end()) {
        return found->second;
    }
    const std::string text = makeText(kind);
    const std::string path = benchPath("reads" + std::to_string(kind) + (gzip ? ".gz" : ".txt"));
    if (gzip) {
        gzFile file = gzopen(path.c_str(), "wb6");
        gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
        gzclose(file);
    } else {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return files[{kind, gzip}] = Input{path, text.size()};
}

void BM_ReadText(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const bool gzip = state.range(1) != 0;
    const Input& input = inputFile(kind, gzip);
    BankFasta reads(input.path);
    std::uint64_t letters = 0;
    for (auto _ : state) {
        system::LocalCounted<tools::dp::Iterator<Sequence>> it(reads.iterator());
        for (it->first(); !it->isDone(); it->next()) {
            letters += it->item().getDataSize();
        }
    }
    benchmark::DoNotOptimize(letters);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.textBytes));
}
BENCHMARK(BM_ReadText)
    ->ArgNames({"kind", "gzip"})
    ->ArgsProduct({{FASTA_SHORT, FASTQ_SHORT, FASTA_LONG}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// zlib's own speed on the same files, the bound of the gzip parsing above.
void BM_GzipReadOnly(benchmark::State& state) {
    const Input& input = inputFile(static_cast<Kind>(state.range(0)), true);
    std::vector<char> buffer(262144);
    for (auto _ : state) {
        gzFile file = gzopen(input.path.c_str(), "r");
        gzbuffer(file, 128 * 1024);
        while (gzread(file, buffer.data(), static_cast<unsigned>(buffer.size())) > 0) {
        }
        gzclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.textBytes));
}
BENCHMARK(BM_GzipReadOnly)->ArgName("kind")->Arg(FASTA_SHORT)->Arg(FASTQ_SHORT)->Arg(FASTA_LONG)->Unit(benchmark::kMillisecond);

// Nucleotides per second through insert() and flush(), then through the reader.
void BM_BinaryBank(benchmark::State& state) {
    const bool read = state.range(0) != 0;
    std::uint64_t seed = 5;
    std::vector<Sequence> reads;
    for (std::size_t total = 0; total < INPUT_BYTES; total += 150) {
        reads.emplace_back(randomLetters(150, seed));
    }
    const std::string path = benchPath("bank.bin");
    auto write = [&] {
        BankBinary bank(path, 31);
        for (const Sequence& s : reads) {
            bank.insert(s);
        }
        bank.flush();
    };
    if (read) {
        write();
    }
    BankBinary bank(path);
    std::uint64_t letters = 0;
    for (auto _ : state) {
        if (!read) {
            write();
            continue;
        }
        system::LocalCounted<tools::dp::Iterator<Sequence>> it(bank.iterator());
        for (it->first(); !it->isDone(); it->next()) {
            letters += it->item().getDataSize();
        }
    }
    std::remove(path.c_str());
    benchmark::DoNotOptimize(letters);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reads.size() * 150));
}
BENCHMARK(BM_BinaryBank)->ArgName("read")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The graph build's first step: a FASTA or FASTQ file of short reads, plain
// or gzip, into a binary bank, on 1 to 8 threads (bytes per second of text).
void BM_Conversion(benchmark::State& state) {
    const Input& input = inputFile(static_cast<Kind>(state.range(0)), state.range(1) != 0);
    const std::string path = benchPath("converted.bin");
    for (auto _ : state) {
        system::LocalCounted<BankConverterAlgorithm> convert(new BankConverterAlgorithm(
            new BankFasta(input.path), 31, path, static_cast<std::uint64_t>(state.range(2))));
        convert->execute();
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.textBytes));
}
BENCHMARK(BM_Conversion)
    ->ArgNames({"kind", "gzip", "cores"})
    ->ArgsProduct({{FASTA_SHORT, FASTQ_SHORT}, {0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A chromosome-length record against the same genome in 100 records: the
// record is cut from many blocks and parsed on one thread.
BENCHMARK(BM_Conversion)
    ->ArgNames({"kind", "gzip", "cores"})
    ->ArgsProduct({{GENOME_ONE_RECORD, GENOME_100_RECORDS}, {0}, {4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
