// Graph construction: the option table, the entry points and the build
// sequence that turns a bank of reads into a graph file.
//
// The sequence converts the reads to a binary bank, counts k-mers, builds
// the Bloom filter and the critical false positives, computes the branching
// nodes, and writes "metadata" last. The debloom step gives each solid
// k-mer's byte of neighbours in the graph, from which the branching step
// tells the branching nodes, unless the debloom, holding every solid k-mer
// in one table, has gathered them already. It builds into
// a temporary file of the output directory, renamed over name.h5 only once
// complete and on disk, so a failed or interrupted build leaves an earlier
// graph of that name as it was and no partial file; its working files
// ("bank.bin", the partition and debloom files) live in a private directory
// that every way out removes, a signal that ends the process included; the
// bank and the partition files go before, each on a thread of its own once
// read for the last time, beside the work that follows. The
// file goes to disk in the background during the branching step and the
// read-back, so that the sync before the rename finds little left to write;
// started at the end of the counting, the writes slowed the debloom, which
// reads the solid k-mers from the file, on a busy machine. The graph it
// returns is read back from the closed file before the rename, so once the
// graph file has its name only the sync of its directory can fail.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "tyko/bank/IBank.hpp"
#include "tyko/bank/impl/BankConverterAlgorithm.hpp"
#include "tyko/bank/impl/BankRegistery.hpp"
#include "tyko/debruijn/impl/BranchingAlgorithm.hpp"
#include "tyko/debruijn/impl/BranchingRule.hpp"
#include "tyko/debruijn/impl/Graph.hpp"
#include "tyko/debruijn/impl/GraphData.hpp"
#include "tyko/kmer/BuildDiskNeed.hpp"
#include "tyko/kmer/DebloomAlgorithm.hpp"
#include "tyko/kmer/SortingCountAlgorithm.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/BackgroundTask.hpp"
#include "tyko/system/impl/DeferredFailure.hpp"
#include "tyko/system/impl/PendingFile.hpp"
#include "tyko/system/impl/TemporaryDirectory.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/misc/impl/Option.hpp"
#include "tyko/tools/misc/impl/OptionsParser.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::core::debruijn::impl {

namespace {

using system::Exception;
using system::LocalCounted;
using system::impl::System;
using tools::misc::IProperties;
using tools::misc::impl::Algorithm;
using tools::misc::impl::OptionNoParam;
using tools::misc::impl::OptionOneParam;
using tools::misc::impl::OptionsParser;

// The value of a whole-number option; refuses text that is not a decimal
// number in [low, high] (the parser keeps any word), and an absent option
// with Exception "Empty property '<key>'".
std::uint64_t readNumber(IProperties& params, const char* key, std::uint64_t low, std::uint64_t high) {
    const std::string text = params.getStr(key);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || errno == ERANGE || *end != '\0' || value < low || value > high) {
        throw Exception("Graph build: option %s expects a whole number from %" PRIu64 " to %" PRIu64 ", not '%s'",
                        key, low, high, text.c_str());
    }
    return value;
}

// The same, `fallback` when the option is absent.
std::uint64_t readNumber(IProperties& params, const char* key, std::uint64_t fallback, std::uint64_t low,
                         std::uint64_t high) {
    return params.get(key) == nullptr ? fallback : readNumber(params, key, low, high);
}

// What the build reads from its options, checked before any file is made.
struct BuildParameters {
    std::uint64_t kmerSize = 0;
    std::uint64_t nks = 0;
    std::uint64_t nbCores = 0;
    std::uint64_t maxDisk = 0;
    std::uint32_t maxMemory = 0;
    std::string verbose;
    // Without ".h5".
    std::string outputName;

    BuildParameters(IProperties& params, bank::IBank& bank) {
        kmerSize = readNumber(params, "-kmer-size", 1, 127);
        nks = readNumber(params, "-nks", 3, 0, std::numeric_limits<std::uint64_t>::max());
        nbCores = readNumber(params, "-nb-cores", 0, 0, std::numeric_limits<std::int32_t>::max());
        maxDisk = readNumber(params, "-max-disk", 0, 0, std::numeric_limits<std::uint64_t>::max() >> 20);
        // At most 163840 MB, as the options have always said: the bound
        // once kept the subtraction table's 4-byte slots below 2^32. The
        // flat table that replaced it has no such limit; the bound stays so
        // that the options accepted do not change.
        maxMemory = static_cast<std::uint32_t>(readNumber(params, "-max-memory", 1000, 0, 163840));
        verbose = params.getStr("-verbose");
        outputName = params.get("-out") != nullptr
                         ? params.getStr("-out")
                         : params.getStr("-out-dir") + "/" + System::file().getBaseName(bank.getId());
        if (outputName.empty()) {
            throw Exception("Graph build: the output name is empty");
        }
    }
};

}  // namespace

// The build sequence for the span of the graph's data.
struct build_visitor : boost::static_visitor<void> {
    Graph& graph;
    bank::IBank* bank;
    IProperties& params;
    const BuildParameters& parameters;
    const system::impl::TemporaryDirectory& work;
    system::impl::PendingFile& pending;

    // Passes the verbosity on, runs the step and appends its statistics to
    // the graph's info.
    void executeAlgorithm(Algorithm& algorithm) const {
        algorithm.getInput()->add(0, "-verbose", parameters.verbose);
        algorithm.execute();
        graph.info_.add(1, algorithm.getInfo());
    }

    template <std::size_t span>
    void operator()(GraphData<span>& data) const {
        using tools::collections::impl::BloomFactory;
        using tools::storage::impl::Storage;

        const std::uint64_t k = parameters.kmerSize;
        Storage& storage = *graph.storage_;

        LocalCounted<bank::impl::BankConverterAlgorithm> converter(
            new bank::impl::BankConverterAlgorithm(bank, k, work.file("bank.bin"), parameters.nbCores));
        executeAlgorithm(*converter);
        if (converter->getNbSequences() == 0) {
            throw Exception("no reads in %s", bank->getId().c_str());
        }
        // Reads without a stretch of k letters A, C, G, T leave no binary bank
        // file: refuse them as a build without solid k-mers rather than fail
        // on a working file the user never named.
        const std::uint64_t bankBytes = converter->getResult()->getSize();
        if (bankBytes == 0) {
            throw Exception("NO SOLID KMERS FOUND...");
        }

        LocalCounted<kmer::impl::SortingCountAlgorithm<span>> counting(new kmer::impl::SortingCountAlgorithm<span>(
            storage, converter->getResult(), k, parameters.nks, parameters.maxMemory, parameters.maxDisk,
            parameters.nbCores, 0, "tmp.", "histogram", nullptr, work.path()));
        const std::string graphDirectory = std::filesystem::path(parameters.outputName).parent_path().string();
        // Refused once the first pass tells how many solid k-mers there are,
        // before the other passes are spent on a build the disks cannot hold.
        // The working files' directory lies in the current one.
        counting->setFirstPassCheck([&](std::uint64_t nbSolid, std::uint64_t nbWritten, std::uint64_t partitionBytes) {
            kmer::impl::BuildDiskNeed::Figures figures;
            figures.kmerSize = k;
            figures.valueSize = sizeof(typename GraphData<span>::Type);
            figures.recordSize = sizeof(typename GraphData<span>::Count);
            figures.nbSolid = nbSolid;
            figures.nbWritten = nbWritten;
            figures.debloomSlice = kmer::impl::DebloomAlgorithm<span>::itemsPerSlice(parameters.maxMemory);
            figures.bankBytes = bankBytes;
            figures.partitionBytes = partitionBytes;
            kmer::impl::BuildDiskNeed::estimate(figures).check(System::file().getCurrentDirectory(), graphDirectory);
        });
        // The binary bank goes once the last pass has read it, on a thread
        // of its own while that pass counts, and the partition files while
        // the filter is built: freeing their pages and blocks kept the other
        // cores waiting for a tenth of a second or two each. A failed
        // removal of the bank leaves the file to the working directory's.
        std::unique_ptr<system::impl::BackgroundTask> bankRemoval;
        counting->setBankDone([&] {
            bankRemoval =
                std::make_unique<system::impl::BackgroundTask>([&directory = work] { directory.remove("bank.bin"); });
        });
        counting->removePartitionsInBackground();
        executeAlgorithm(*counting);
        if (bankRemoval) {
            bankRemoval->wait();
        }
        if (counting->getSolidKmers()->getNbItems() == 0) {
            throw Exception("NO SOLID KMERS FOUND...");
        }

        LocalCounted<kmer::impl::DebloomAlgorithm<span>> debloom(new kmer::impl::DebloomAlgorithm<span>(
            storage, counting->getSolidKmers(), k, parameters.maxMemory, parameters.nbCores,
            BloomFactory::BLOOM_CACHE_COHERENT, "debloom", nullptr, work.path()));
        // The bytes of neighbours give the branching nodes; the debloom
        // gathers them itself as it makes the bytes final, within its room.
        debloom->keepRecords(hasBranchingDegrees);
        // The debloom writes in the room of the partitions.
        debloom->setBeforeWrites([&] { counting->waitPartitionRemoval(); });
        executeAlgorithm(*debloom);
        // What the file holds goes to disk during the branching step.
        pending.startWriteback();

        // The debloom's table is gone: the branching nodes are sorted in its
        // budget, less the bytes of neighbours they come from, and in half
        // of it at least (the bytes then took the filter's place).
        using Count = typename GraphData<span>::Count;
        const auto neighbors = debloom->takeNeighbors();
        const auto found = debloom->takeRecords();
        auto& records = storage.getGroup("graph").template getCollection<Count>("branching");
        const auto nbSolid = static_cast<std::uint64_t>(counting->getSolidKmers()->getNbItems());
        const std::uint64_t budget = (parameters.maxMemory == 0 ? kmer::impl::DebloomAlgorithm<span>::DEFAULT_MAX_MEMORY
                                                                 : static_cast<std::uint64_t>(parameters.maxMemory))
                                     << 20;
        LocalCounted<BranchingAlgorithm<span>> branching(
            new BranchingAlgorithm<span>(*counting->getSolidKmers(), neighbors.get(), &records,
                                         std::max(budget - std::min(budget, nbSolid), budget / 2), work.path(),
                                         parameters.nbCores, nullptr));
        branching->setRunsCheck([&graphDirectory](std::uint64_t runBytes, std::uint64_t recordBytes) {
            kmer::impl::BuildDiskNeed::checkBranchingRuns(runBytes, recordBytes, System::file().getCurrentDirectory(),
                                                          graphDirectory);
        });
        if (found.items) {
            branching->setFound(found.items.get(), found.size);
        }
        executeAlgorithm(*branching);

        counting->getSolidKmers()->addProperty("properties", counting->getInfo()->getXML());
        debloom->getCriticalKmers()->addProperty("properties", debloom->getInfo()->getXML());

        auto& metadata = storage.getRoot().template getCollection<tools::math::NativeInt8>("metadata");
        const tools::math::NativeInt8 kmerSize(static_cast<std::uint8_t>(k & 0xFF));
        metadata.insert(&kmerSize, 1);
        metadata.flush();
        metadata.addProperty("properties", graph.info_.getXML());

        // The collections go before the file closes, so that closing it finds
        // no dataset open and checks everything it writes; the debloom's
        // filter stays for the graph to take again once it is read back.
        GraphData<span> kept;
        system::setCounted(kept.bloom, debloom->getBloom());
        data = kept;
    }
};

system::LocalCounted<OptionsParser> Graph::getOptionsParser(bool withInput) {
    LocalCounted<OptionsParser> parser(new OptionsParser(""));
    if (withInput) {
        parser->push_back(new OptionOneParam("-in", "reads file", true, "", false, "", ""));
    }
    parser->push_back(new OptionOneParam("-kmer-size", "size of a kmer", false, "31", false, "", ""));
    parser->push_back(new OptionOneParam("-nks", "abundance threshold for solid kmers", false, "3", false, "", ""));
    parser->push_back(new OptionOneParam("-out", "output file", false, "", false, "", ""));
    parser->push_back(new OptionOneParam("-out-dir", "output directory", false, ".", false, "", ""));
    parser->push_back(new OptionOneParam("-verbose", "verbosity level", false, "1", false, "", ""));
    parser->push_back(new OptionOneParam("-max-memory", "max memory", false, "1000", false, "", ""));
    parser->push_back(new OptionOneParam("-max-disk", "max disk", false, "0", false, "", ""));
    parser->push_back(new OptionOneParam("-nb-cores", "nb cores (0 for all)", false, "0", false, "", ""));
    parser->push_back(new OptionNoParam("-help", "help", false, false, "", ""));
    parser->push_back(new OptionNoParam("-version", "version", false, false, "", ""));
    return parser;
}

namespace {

// The option text of a printf-style format; empty when formatting fails.
std::string formatOptions(const char* fmt, va_list args) {
    char* text = nullptr;
    if (vasprintf(&text, fmt, args) < 0) {
        return std::string();
    }
    std::string result(text);
    std::free(text);
    return result;
}

// Parses the text; the caller holds the returned properties.
LocalCounted<IProperties> parseOptions(bool withInput, const std::string& text) {
    LocalCounted<OptionsParser> parser = Graph::getOptionsParser(withInput);
    LocalCounted<IProperties> properties(parser->parse(text));
    parser->displayWarnings(stderr);
    return properties;
}

}  // namespace

Graph Graph::create(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = formatOptions(fmt, args);
    va_end(args);
    LocalCounted<IProperties> properties = parseOptions(true, text);
    return Graph(*properties);
}

Graph Graph::create(bank::IBank* bank, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = formatOptions(fmt, args);
    va_end(args);
    LocalCounted<IProperties> properties = parseOptions(false, text);
    return Graph(bank, *properties);
}

Graph::Graph(IProperties& params) : data_(std::make_unique<GraphDataUnion>()) {
    LocalCounted<bank::IBank> reads(bank::impl::BankRegistery::singleton().getFactory()->createBank(params.getStr("-in")));
    build(reads.get(), params);
}

Graph::Graph(bank::IBank* bank, IProperties& params) : data_(std::make_unique<GraphDataUnion>()) {
    if (bank == nullptr) {
        throw Exception("Graph build: no bank given");
    }
    LocalCounted<bank::IBank> reads(bank);
    build(reads.get(), params);
}

void Graph::build(bank::IBank* bank, IProperties& params) {
    // Everything that can be refused is refused before a file is made.
    const BuildParameters parameters(params, *bank);
    kmerSize_ = parameters.kmerSize;
    setVariant(kmerSize_);

    const std::string target = parameters.outputName + ".h5";
    tools::storage::impl::StorageFactory factory(static_cast<tools::storage::impl::StorageMode_e>(storageMode_));
    // The storage appends ".h5" itself.
    std::string pendingName;
    // The file is opened in the output directory held by the pending file,
    // so that the build writes, reads back and removes the file it made.
    system::impl::PendingFile pending(parameters.outputName, ".h5", [&](const std::string& path, int directory) {
        pendingName = path.substr(0, path.size() - 3);
        storage_ = factory.createStorage(pendingName, true, false, directory);
    });
    try {
        // A working file whose close failed may have lost what the build
        // read back from it: the build fails once the work is over.
        const system::impl::DeferredFailure deferred;
        {
            system::impl::TemporaryDirectory work(System::file().getCurrentDirectory());
            boost::apply_visitor(build_visitor{{}, *this, bank, params, parameters, work, pending}, data_->variant);
        }
        const std::string lost = deferred.first();
        if (!lost.empty()) {
            throw Exception("%s", lost.c_str());
        }
        storage_->close();
        // The rest goes to disk while the graph is read back.
        pending.startWriteback();
        // The graph opens its file as any reader does, before the rename.
        try {
            storage_ = factory.createStorage(pendingName, false, false, pending.directory());
            configure(storage_.get(), nullptr, parameters.nbCores);
        } catch (const Exception& failure) {
            throw Exception("cannot read the graph back from %s: %s", pending.path().c_str(),
                            failure.getMessageText());
        }
    } catch (...) {
        setVariant(kmerSize_);
        storage_ = nullptr;
        throw;
    }
    pending.commit(target, "graph");
}

}  // namespace tyko::core::debruijn::impl
