#include "tyko/debruijn/impl/GraphData.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tyko/debruijn/impl/BranchingRule.hpp"
#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/BackgroundTask.hpp"
#include "tyko/tools/collections/impl/Bloom.hpp"
#include "tyko/tools/collections/impl/ContainerSet.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <string>

namespace tyko::core::debruijn::impl {

namespace {

using system::Exception;
using system::LocalCounted;

template <std::size_t span>
const typename GraphData<span>::Type& valueOf(const Node& node) {
    const auto* value = node.kmer.get<typename GraphData<span>::Type>();
    if (value == nullptr) {
        // A node made while another graph's precision was in force.
        throw Exception("Node of %d words used with a graph of %d-word kmers", static_cast<int>(node.kmer.getWidth()),
                        static_cast<int>(span / 32));
    }
    return *value;
}

template <std::size_t span>
void requireModel(const GraphData<span>& data) {
    if (data.model == nullptr) {
        throw Exception("Graph has no kmer model: it was neither loaded nor given a kmer size");
    }
}

template <std::size_t span>
void requireMembership(const GraphData<span>& data) {
    if (data.model == nullptr || data.bloom == nullptr || data.cfp == nullptr) {
        throw Exception("Graph has no Bloom filter or critical false positives: it was not loaded");
    }
}

// The value a walk reads at the node: the stored one on STRAND_FWD, its
// reverse complement on any other strand.
template <std::size_t span>
typename GraphData<span>::Type walkedValue(const GraphData<span>& data, const Node& node) {
    const auto& value = valueOf<span>(node);
    return node.strand == STRAND_FWD ? value : revcomp(value, data.model->getKmerSize());
}

// The neighbour of the walked value `walked` by nucleotide nt: a successor
// (DIRECTION_OUT) shifts it in at the end, a predecessor at the start.
template <std::size_t span>
typename GraphData<span>::Type neighborValue(const GraphData<span>& data, const typename GraphData<span>::Type& walked,
                                             int nt, Direction way) {
    using Type = typename GraphData<span>::Type;
    const Type code(static_cast<std::uint64_t>(nt));
    if (way == DIRECTION_OUT) {
        return ((walked << 2) + code) & data.model->getMask();
    }
    return ((walked >> 2) + (code << static_cast<int>(2 * data.model->getKmerSize() - 2))) & data.model->getMask();
}

// Calls fn(value, strand, nt, direction) for every neighbour of the node that
// is in the graph: successors by A, C, T, G, then predecessors by A, C, T, G,
// each in canonical form (STRAND_FWD only when strictly below its reverse
// complement, so a palindrome reads STRAND_REV).
template <std::size_t span, typename Fn>
void forEachNeighbor(const GraphData<span>& data, const Node& node, Direction dir, Fn&& fn) {
    using Type = typename GraphData<span>::Type;
    requireMembership(data);
    const std::size_t k = data.model->getKmerSize();
    const Type walked = walkedValue(data, node);

    auto candidate = [&](const Type& value, int nt, Direction way) {
        const Type rc = revcomp(value, k);
        const bool forward = value < rc;
        const Type& canonical = forward ? value : rc;
        if (data.contains(canonical)) {
            fn(canonical, forward ? STRAND_FWD : STRAND_REV, static_cast<Nucleotide>(nt), way);
        }
    };
    for (const Direction way : {DIRECTION_OUT, DIRECTION_IN}) {
        if (dir & way) {
            for (int nt = 0; nt < 4; ++nt) {
                candidate(neighborValue(data, walked, nt, way), nt, way);
            }
        }
    }
}

// Streams the count records of a collection as nodes read on STRAND_FWD.
template <typename Count, typename T>
class NodeIterator : public tools::dp::ISmartIterator<T> {
public:
    explicit NodeIterator(tools::collections::Collection<Count>* records)
        : collection_(records),
          records_(records->iterator()),
          size_(static_cast<std::uint64_t>(records->getNbItems())) {}

    void first() override {
        records_->first();
        rank_ = 0;
        pull();
    }
    void next() override {
        records_->next();
        pull();
    }
    bool isDone() override { return done_; }
    T& item() override { return *this->currentItem; }
    void setItem(T& slot) override {
        slot.strand = STRAND_FWD;
        this->currentItem = &slot;
    }
    std::uint64_t size() const override { return size_; }
    std::uint64_t rank() const override { return rank_; }

private:
    void pull() {
        done_ = records_->isDone();
        if (!done_) {
            ++rank_;
            const Count& record = records_->item();
            this->currentItem->kmer = record.value;
            this->currentItem->abundance = record.abundance;
        }
    }

    // Declared first so that it outlives the record iterator reading it.
    LocalCounted<tools::collections::Collection<Count>> collection_;
    LocalCounted<tools::dp::Iterator<Count>> records_;
    std::uint64_t size_;
    std::uint64_t rank_ = 0;
    bool done_ = true;
};

// Refuses a count of the file that differs from the one the graph's
// properties record under `key`; a count they do not record is not checked.
void checkRecorded(tools::misc::IProperties* recorded, const char* key, const char* what, std::uint64_t count) {
    if (recorded == nullptr) {
        return;
    }
    const tools::misc::IProperty* property = recorded->get(key);
    if (property != nullptr && property->value != std::to_string(count)) {
        throw Exception("%s is %llu where the graph's properties record %s %s", what,
                        static_cast<unsigned long long>(count), key, property->value.c_str());
    }
}

// Refuses a filter in memory whose size is not that of the stored bytes, or
// whose first 4096 bytes differ from the block read back first.
template <typename Filter>
void checkSizeAndFirstBytes(Filter& filter, tools::collections::Collection<tools::math::NativeInt8>& stored) {
    constexpr std::uint64_t checkedBytes = 4096;
    const auto size = static_cast<std::uint64_t>(stored.getNbItems());
    if (filter.getBitArraySize() != size) {
        throw Exception("\"bloom\" holds %llu bytes where the filter built has %llu",
                        static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(filter.getBitArraySize()));
    }
    LocalCounted<tools::dp::Iterator<tools::math::NativeInt8>> bytes(stored.iterator());
    std::uint64_t i = 0;
    for (bytes->first(); !bytes->isDone() && i < checkedBytes; bytes->next(), ++i) {
        if (bytes->item().value != filter.getBitArray()[i].value) {
            throw Exception("\"bloom\" differs at byte %llu from the filter built", static_cast<unsigned long long>(i));
        }
    }
}

}  // namespace

template <std::size_t span>
GraphData<span>::GraphData(const GraphData& other) noexcept {
    *this = other;
}

template <std::size_t span>
GraphData<span>& GraphData<span>::operator=(const GraphData& other) noexcept {
    if (this != &other) {
        holdSameAs(&other);
    }
    return *this;
}

template <std::size_t span>
GraphData<span>::~GraphData() {
    holdSameAs(nullptr);
}

template <std::size_t span>
void GraphData<span>::holdSameAs(const GraphData* other) {
    system::setCounted(model, other != nullptr ? other->model : nullptr);
    system::setCounted(solid, other != nullptr ? other->solid : nullptr);
    system::setCounted(bloom, other != nullptr ? other->bloom : nullptr);
    system::setCounted(cfp, other != nullptr ? other->cfp : nullptr);
    system::setCounted(branching, other != nullptr ? other->branching : nullptr);
}

template <std::size_t span>
void GraphData<span>::configure(std::size_t kmerSize, tools::storage::impl::Storage* storage,
                                tools::misc::IProperties* recorded, Bloom* built, std::uint64_t nbCores) {
    using tools::collections::impl::BloomFactory;
    using tools::math::NativeInt8;

    system::setCounted(model, new Model(kmerSize, kmer::KMER_CANONICAL));
    if (storage == nullptr) {
        return;
    }

    auto& solidRecords = storage->getGroup("zev").template getCollection<Count>("solid");
    auto& cfpValues = storage->getGroup("debloom").template getCollection<Type>("cfp");
    auto& bloomBytes = storage->getGroup("debloom").template getCollection<NativeInt8>("bloom");
    auto& branchingRecords = storage->getGroup("graph").template getCollection<Count>("branching");

    system::setCounted(solid, static_cast<Records*>(&solidRecords));
    checkRecorded(recorded, "kmers_nb_solid", "the number of solid kmers",
                  static_cast<std::uint64_t>(solidRecords.getNbItems()));
    checkRecorded(recorded, "critical_kmers_nb", "the number of critical false positives",
                  static_cast<std::uint64_t>(cfpValues.getNbItems()));
    checkRecorded(recorded, "nb_branching", "the number of branching nodes",
                  static_cast<std::uint64_t>(branchingRecords.getNbItems()));

    // The stored byte count is checked against the sizing rule before the
    // filter is allocated, so a damaged file cannot make it read past the
    // array or allocate from a bogus count.
    const auto sizing = kmer::impl::BloomSizing::compute(kmerSize, solidRecords.getNbItems());
    checkRecorded(recorded, "filter_size", "the filter size", sizing.size);
    const std::uint64_t expectedBytes = (sizing.size + 4096) / 8 + 1;
    const auto storedBytes = static_cast<std::uint64_t>(bloomBytes.getNbItems());
    if (storedBytes != expectedBytes) {
        throw Exception("\"bloom\" holds %llu bytes where %llu solid kmers need %llu",
                        static_cast<unsigned long long>(storedBytes),
                        static_cast<unsigned long long>(solidRecords.getNbItems()),
                        static_cast<unsigned long long>(expectedBytes));
    }

    // The writer stores at most one value per neighbour of a solid k-mer;
    // more is a damaged file whose count must not size the sorted set.
    const auto storedCfp = static_cast<std::uint64_t>(cfpValues.getNbItems());
    const auto maxCfp = 8 * static_cast<std::uint64_t>(solidRecords.getNbItems());
    if (storedCfp > maxCfp) {
        throw Exception("\"cfp\" holds %llu values where %llu solid kmers give at most %llu",
                        static_cast<unsigned long long>(storedCfp),
                        static_cast<unsigned long long>(solidRecords.getNbItems()),
                        static_cast<unsigned long long>(maxCfp));
    }
    // One bulk read of the critical false positives, then their sort on the
    // threads asked; with more than one, the filter's bits are read on a
    // thread of its own meanwhile (each read takes the storage's lock, the
    // sort none).
    LocalCounted<Bloom> filter;
    if (built != nullptr) {
        checkSizeAndFirstBytes(*built, bloomBytes);
        system::setCounted(bloom, built);
    } else {
        filter = BloomFactory::template createBloom<Type>(BloomFactory::BLOOM_CACHE_COHERENT, sizing.size,
                                                          sizing.nbHash);
    }
    const auto readFilter = [&] { bloomBytes.getItems(filter->getBitArray(), filter->getBitArraySize()); };
    const bool beside = filter && nbCores != 1;
    if (filter && !beside) {
        readFilter();
    }
    std::unique_ptr<tools::dp::impl::Dispatcher> dispatcher;
    if (nbCores != 1) {
        dispatcher = std::make_unique<tools::dp::impl::Dispatcher>(nbCores);
    }
    std::vector<Type> cfpRead(static_cast<std::size_t>(storedCfp));
    Type* cfpBuffer = cfpRead.data();
    std::unique_ptr<system::impl::BackgroundTask> filterRead;
    try {
        cfpValues.getItems(cfpBuffer, cfpRead.size());
        if (beside) {
            filterRead = std::make_unique<system::impl::BackgroundTask>(readFilter);
        }
        system::setCounted(cfp, static_cast<Cfp*>(new tools::collections::impl::ContainerSet<Type>(
                                    std::move(cfpRead), dispatcher.get())));
    } catch (...) {
        // A failure of the filter's read comes first, as when it was read
        // before them.
        if (filterRead) {
            filterRead->wait();
        } else if (beside) {
            readFilter();
        }
        throw;
    }
    if (filterRead) {
        filterRead->wait();
    }
    if (filter) {
        system::setCounted(bloom, filter.get());
    }
    system::setCounted(branching, static_cast<Records*>(&branchingRecords));
}

template <std::size_t span>
void GraphData<span>::checkBranching() const {
    LocalCounted<tools::dp::ISmartIterator<BranchingNode>> records(newBranchingIterator());
    Type previous;
    for (records->first(); !records->isDone(); records->next()) {
        const BranchingNode& node = records->item();
        const Type& value = valueOf<span>(node);
        const char* fault = nullptr;
        if (records->rank() > 1 && !(previous < value)) {
            fault = "not above the record before it";
        } else if (!contains(value)) {
            fault = "not a node of the graph";
        } else if (!isBranching(node)) {
            fault = "not branching";
        }
        if (fault != nullptr) {
            throw Exception("\"branching\" record %llu (%s) is %s", static_cast<unsigned long long>(records->rank()),
                            toString(node).c_str(), fault);
        }
        previous = value;
    }
}

template <std::size_t span>
bool GraphData<span>::contains(const Type& value) const {
    return bloom->contains(value) && !cfp->contains(value);
}

template <std::size_t span>
bool GraphData<span>::contains(const Node& node) const {
    requireMembership(*this);
    return contains(valueOf<span>(node));
}

template <std::size_t span>
void GraphData<span>::getNodes(const Node& node, Direction dir, GraphVector<Node>& result) const {
    std::size_t n = 0;
    forEachNeighbor(*this, node, dir, [&](const Type& value, Strand strand, Nucleotide, Direction) {
        Node& slot = result[n++];
        slot.kmer = value;
        slot.strand = strand;
        slot.abundance = 0;
    });
    result.resize(n);
}

template <std::size_t span>
void GraphData<span>::getEdges(const Node& node, Direction dir, GraphVector<Edge>& result) const {
    std::size_t n = 0;
    // An incoming edge is labelled with the last nucleotide of the node as
    // walked, the same for all of them.
    Nucleotide last = NT_A;
    if (dir & DIRECTION_IN) {
        requireMembership(*this);
        last = static_cast<Nucleotide>(walkedValue(*this, node)[0]);
    }
    forEachNeighbor(*this, node, dir, [&](const Type& value, Strand strand, Nucleotide nt, Direction way) {
        Edge& edge = result[n++];
        edge.from.kmer = node.kmer;
        edge.from.strand = node.strand;
        edge.from.abundance = 0;
        edge.to.kmer = value;
        edge.to.strand = strand;
        edge.to.abundance = 0;
        edge.nt = way == DIRECTION_OUT ? nt : last;
        edge.direction = way;
    });
    result.resize(n);
}

template <std::size_t span>
Node GraphData<span>::getNode(const Node& node, Direction dir, Nucleotide nt, bool& exists) const {
    requireMembership(*this);
    Node result;
    const std::size_t k = model->getKmerSize();
    const Type walked = walkedValue(*this, node);
    const int code = static_cast<int>(nt) & 3;
    auto probe = [&](const Type& value) {
        const Type rc = revcomp(value, k);
        const bool forward = value < rc;
        const Type& canonical = forward ? value : rc;
        exists = contains(canonical);
        if (exists) {
            result.set(canonical, forward ? STRAND_FWD : STRAND_REV);
        }
    };
    // With both directions the predecessor is looked up last and decides
    // `exists`, while a successor found first stays the result.
    if (dir & DIRECTION_OUT) {
        probe(neighborValue(*this, walked, code, DIRECTION_OUT));
    }
    if (dir & DIRECTION_IN) {
        probe(neighborValue(*this, walked, code, DIRECTION_IN));
    }
    return result;
}

namespace {

// isBranching for the n nodes, `chunk` of them at a time: the byte of each
// node's neighbours in the graph, laid out as the debloom gives it to the
// build (Model::iterateNeighbors), and the rule on it. The eight canonical
// neighbours of each node go through the filter together, then those it
// accepts through the critical false positives, so that the cache misses
// of a chunk overlap. The buffers live on the stack, so a single node gets a
// chunk of one.
template <std::size_t chunk, std::size_t span>
void branchingNodes(const GraphData<span>& data, const Node* nodes, std::size_t n, bool* branching) {
    using Type = typename GraphData<span>::Type;
    requireMembership(data);
    Type neighbors[8 * chunk];
    bool found[8 * chunk];
    std::size_t accepted[8 * chunk];
    bool critical[8 * chunk];
    for (std::size_t done = 0; done < n; done += chunk) {
        const std::size_t size = std::min(chunk, n - done);
        for (std::size_t j = 0; j < size; ++j) {
            Type* slot = &neighbors[8 * j];
            data.model->iterateNeighbors(valueOf<span>(nodes[done + j]), [&slot](const Type& value) { *slot++ = value; });
        }
        data.bloom->containsMany(neighbors, 8 * size, found);
        std::size_t nbAccepted = 0;
        for (std::size_t i = 0; i < 8 * size; ++i) {
            if (found[i]) {
                accepted[nbAccepted] = i;
                neighbors[nbAccepted++] = neighbors[i];
            }
        }
        data.cfp->containsMany(neighbors, nbAccepted, critical);
        for (std::size_t a = 0; a < nbAccepted; ++a) {
            found[accepted[a]] = !critical[a];
        }
        for (std::size_t j = 0; j < size; ++j) {
            std::uint8_t inGraph = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                inGraph |= static_cast<std::uint8_t>(found[8 * j + i] ? 1u << i : 0u);
            }
            branching[done + j] = hasBranchingDegrees(inGraph);
        }
    }
}

}  // namespace

template <std::size_t span>
bool GraphData<span>::isBranching(const Node& node) const {
    bool branching = false;
    branchingNodes<1>(*this, &node, 1, &branching);
    return branching;
}

template <std::size_t span>
void GraphData<span>::isBranching(const Node* nodes, std::size_t n, bool* branching) const {
    branchingNodes<64>(*this, nodes, n, branching);
}

template <std::size_t span>
std::size_t GraphData<span>::degree(const Node& node, Direction dir) const {
    std::size_t n = 0;
    forEachNeighbor(*this, node, dir, [&n](const Type&, Strand, Nucleotide, Direction) { ++n; });
    return n;
}

template <std::size_t span>
Node GraphData<span>::buildNode(const tools::misc::Data& data, std::size_t offset) const {
    requireModel(*this);
    const auto kmer = model->getKmer(data, offset);
    return Node(kmer.first, kmer.second ? STRAND_FWD : STRAND_REV, 0);
}

template <std::size_t span>
std::string GraphData<span>::toString(const Node& node) const {
    requireModel(*this);
    return walkedValue(*this, node).toString(model->getKmerSize());
}

template <std::size_t span>
tools::dp::ISmartIterator<Node>* GraphData<span>::newSolidIterator() const {
    if (solid == nullptr) {
        throw Exception("Graph has no solid kmers: it was not loaded");
    }
    return new NodeIterator<Count, Node>(solid);
}

template <std::size_t span>
tools::dp::ISmartIterator<BranchingNode>* GraphData<span>::newBranchingIterator() const {
    if (branching == nullptr) {
        throw Exception("Graph has no branching nodes: it was not loaded");
    }
    return new NodeIterator<Count, BranchingNode>(branching);
}

template struct GraphData<32>;
template struct GraphData<64>;
template struct GraphData<96>;
template struct GraphData<128>;

}  // namespace tyko::core::debruijn::impl
