/*
 * Opens a graph and answers queries on it by forwarding each span-dependent question to the record
 * held in the union, while strand reversal, step classification, path ends and set queries are
 * worked out here on top of those answers. Loading runs in a fixed order: metadata gives k, k
 * selects the record, configure() fills it and the branching check comes last. Simple-path queries
 * build on getEdges() and degree(), and the branching-neighbour queries walk those paths to their
 * ends. neighbors() spreads such walks over commands that share the graph read-only and each
 * collect into a list of their own.
 */
#include "tyko/debruijn/impl/Graph.hpp"

#include <iterator>
#include <sstream>
#include <vector>

#include "tyko/debruijn/impl/GraphData.hpp"
#include "tyko/debruijn/impl/SimplePathIterator.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/ICommand.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::core::debruijn::impl {

namespace {

using system::Exception;
using system::LocalCounted;
using tools::math::IntegerTemplate;
using tools::storage::impl::Storage;
using tools::storage::impl::StorageFactory;
using tools::storage::impl::StorageMode_e;

// Applies fn to the record of the union's current span.
template <typename Fn>
decltype(auto) onSpan(GraphDataUnion& data, Fn&& fn) {
    // The callable is instantiated for all four spans, so its body must compile for each of them
    // and give the same result type.
    return boost::apply_visitor(fn, data.variant);
}
// The const overload hands the callable a const record, so the queries can reach only its const
// members.
template <typename Fn>
decltype(auto) onSpan(const GraphDataUnion& data, Fn&& fn) {
    return boost::apply_visitor(fn, data.variant);
}

// Flipping bit 1 pairs code 0 with 2 and 1 with 3, that is A with T and C with G in the A, C, T, G
// order. Applying it twice gives the code back.
Nucleotide complement(int code) { return static_cast<Nucleotide>(code ^ 2); }

// "--T-->" for an outgoing edge, "<--T--" otherwise; a branching edge
// shows its distance after the letter.
std::string arrow(const Edge& edge, const std::string& label) {
    return edge.direction == DIRECTION_OUT ? "--" + label + "-->" : "<--" + label + "--";
}

std::string streamForm(const Node::Value& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Copies the items of `tail` behind those of `head`.
template <typename T>
void append(GraphVector<T>& head, const GraphVector<T>& tail) {
    for (const T& item : tail) {
        head.push_back(item);
    }
}

// One share of a neighbors() query, run on a thread of its own.
class NeighborsCommand : public tools::dp::ICommand, public system::SmartPointer {
public:
    using Range = std::set<BranchingNode>::const_iterator;

    // Graph and range are borrowed: both must outlive the command, and the set behind the
    // iterators must not change while it runs.
    NeighborsCommand(const Graph& graph, Range begin, Range end, std::size_t nbNodes)
        : graph_(graph), begin_(begin), end_(end) {
        // A k-mer has at most four successors on each of its two strands, hence eight results per
        // node and no regrowth while the command runs.
        items.reserve(8 * nbNodes);
    }

    // Writes to nothing but its own items, so commands need no lock between them. Results stay in
    // range order and may hold duplicates; the caller's set removes those.
    void execute() override {
        for (Range it = begin_; it != end_; ++it) {
            for (const BranchingNode& node : graph_.getBranchingNodeValues(it->kmer)) {
                items.push_back(node);
            }
        }
    }

    // Public because neighbors() reads it once the command has run.
    std::vector<BranchingNode> items;

private:
    const Graph& graph_;
    Range begin_;
    Range end_;
};

}  // namespace

// The union is allocated even for an empty graph, because every dispatch dereferences data_
// without a null check.
Graph::Graph() : data_(std::make_unique<GraphDataUnion>()) {}

Graph::Graph(std::size_t kmerSize) : kmerSize_(kmerSize), data_(std::make_unique<GraphDataUnion>()) {
    // Zero needs its own test: 0 / 32 + 1 is 1, which setVariant() would accept as a valid
    // precision.
    if (kmerSize == 0) {
        throw Exception("Graph failure: a kmer size of 0 is not allowed");
    }
    setVariant(kmerSize);
    // Without a storage only the model is set up, so there are no collections or filter behind
    // this graph.
    configure(nullptr);
}

Graph::Graph(const std::string& name, Info info)
    : name_(system::impl::System::file().getBaseName(name)), data_(std::make_unique<GraphDataUnion>()) {
    try {
        // Opens name.h5, else name, read-only; neither, or a file that is
        // not HDF5, is refused without creating anything.
        StorageFactory factory(static_cast<StorageMode_e>(storageMode_));
        // The full name is opened here, while name_ keeps just its base name.
        storage_ = factory.createStorage(name, false, false);
        // Sets kmerSize_, which both setVariant() and configure() depend on, so it has to come
        // first.
        readMetadata(name, info);
        setVariant(kmerSize_);
        // The recorded info is passed for comparison only if it was read; a null pointer tells
        // configure() that there is nothing to compare with.
        configure(storage_.get(), info == Info::READ ? &info_ : nullptr);
        // Has to follow configure(), since checking the branching records takes the collections
        // and the filter it has just attached.
        onSpan(*data_, [](const auto& data) { data.checkBranching(); });
    } catch (const Exception& failure) {
        throw Exception("cannot load graph %s: %s", name.c_str(), failure.getMessageText());
    }
}

// The union is duplicated, so assigning another graph to one copy later does not switch the record
// of the other. info_ is left out of the list and therefore starts from its default.
Graph::Graph(const Graph& other)
    : storageMode_(other.storageMode_),
      storage_(other.storage_),
      name_(other.name_),
      kmerSize_(other.kmerSize_),
      data_(std::make_unique<GraphDataUnion>(*other.data_)) {}

Graph& Graph::operator=(const Graph& other) {
    // Self-assignment is skipped. The process-wide integer precision is not touched by an
    // assignment; it stays as the last setVariant() left it.
    if (this != &other) {
        kmerSize_ = other.kmerSize_;
        storageMode_ = other.storageMode_;
        // The old record's collections go before the storage that made them.
        data_->variant = other.data_->variant;
        storage_ = other.storage_;
    }
    return *this;
}

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// GraphDataUnion, which the header only declares.
Graph::~Graph() = default;

void Graph::readMetadata(const std::string& name, Info info) {
    using tools::math::NativeInt8;

    // The build writes "metadata" last: without it the file holds no
    // complete graph.
    auto& metadata = storage_->getRoot().getCollection<NativeInt8>("metadata");
    LocalCounted<tools::dp::Iterator<NativeInt8>> records(metadata.iterator());
    records->first();
    // Tested before item() is read, since an empty collection has no first item to give.
    if (records->isDone()) {
        throw Exception("\"metadata\" is empty: %s holds no complete graph", name.c_str());
    }
    const unsigned kmerSize = records->item().value;
    // A build writes one byte; more is not a file it wrote.
    const auto nbItems = metadata.getNbItems();
    if (nbItems != 1) {
        throw Exception("\"metadata\" holds %lld items where a graph has one", static_cast<long long>(nbItems));
    }
    // The upper limit follows from the widest span: 127 / 32 + 1 is 4, while 128 would give 5, for
    // which there is no record.
    if (kmerSize < 1 || kmerSize > 127) {
        throw Exception("\"metadata\" gives the kmer size %u, outside 1..127", kmerSize);
    }
    // Stored only once both the item count and the range have been checked, so a refused file
    // never sets the graph's k.
    kmerSize_ = kmerSize;
    // Leaves before getProperty(), so that a load which skips the info never touches the stored
    // text.
    if (info == Info::SKIPPED) {
        return;
    }

    const std::string xml = metadata.getProperty("properties");
    if (!xml.empty()) {
        // readXML replaces a list's content, and the info keeps its first
        // record "graph": read into a list of its own, then append.
        LocalCounted<tools::misc::impl::Properties> stored(new tools::misc::impl::Properties());
        std::istringstream text(xml);
        stored->readXML(text);
        info_.add(0, stored.get());
    }
}

// Multiples of 32 move to the next span: k = 31 gives precision 1, k = 32 gives 2 and k = 127
// gives 4. The new record is empty, so configure() must follow before it is used.
void Graph::setVariant(std::size_t kmerSize) {
    const std::size_t precision = kmerSize / 32 + 1;
    // Changes a process-wide setting, and does so before the switch: a k refused below has already
    // changed the precision.
    IntegerTemplate::getType() = static_cast<std::uint8_t>(precision);
    switch (precision) {
        case 1: data_->variant = GraphData<32>(); break;
        case 2: data_->variant = GraphData<64>(); break;
        case 3: data_->variant = GraphData<96>(); break;
        case 4: data_->variant = GraphData<128>(); break;
        default:
            throw Exception("Graph failure because of unhandled kmer precision %d", static_cast<int>(precision));
    }
}

void Graph::configure(Storage* storage, tools::misc::IProperties* recorded, std::uint64_t nbCores) {
    onSpan(*data_, [&](auto& data) { data.configure(kmerSize_, storage, recorded, data.bloom, nbCores); });
}

void Graph::setStorage(Storage* storage) {
    storage_ = storage;
}

tools::storage::impl::Group& Graph::getStorage(const std::string& groupName) const {
    if (storage_.get() == nullptr) {
        throw Exception("Graph has no storage");
    }
    return storage_->getGroup(groupName);
}

// Nodes and edges.

Node Graph::reverse(const Node& node) const {
    // Flips only the strand; the stored k-mer and the abundance are carried over, unlike in the
    // edge form, which resets abundances to 0.
    Node result(node);
    result.strand = node.strand == STRAND_FWD ? STRAND_REV : STRAND_FWD;
    return result;
}

Edge Graph::reverse(const Edge& edge) const {
    const Node& from = edge.from;
    // Reading position k - 1 of a narrower value would run past its words.
    if (kmerSize_ == 0 || from.kmer.getWidth() != kmerSize_ / 32 + 1) {
        throw Exception("Graph::reverse: an edge of %d-word kmers in a graph of kmer size %d",
                        static_cast<int>(from.kmer.getWidth()), static_cast<int>(kmerSize_));
    }
    // Position 0 is the last nucleotide of the stored value and k - 1 its first.
    const std::size_t first = kmerSize_ - 1;
    Edge result;
    result.from = Node(edge.to.kmer, edge.to.strand, 0);
    result.to = Node(from.kmer, from.strand, 0);
    result.direction = edge.direction == DIRECTION_OUT ? DIRECTION_IN : DIRECTION_OUT;
    // Read on from's strand: the reversed edge of an incoming edge carries
    // from's last nucleotide, any other the complement of its first one.
    if (edge.direction == DIRECTION_IN) {
        // With k = 3 and a stored ACG, kmer[0] is G and kmer[2] is A. Read forward, the last
        // nucleotide is G; read on the reverse strand as CGT it is T, the complement of the A at
        // position 2.
        result.nt = from.strand == STRAND_FWD ? static_cast<Nucleotide>(from.kmer[0]) : complement(from.kmer[first]);
    } else {
        // For the same ACG the complement of the first nucleotide is T when read forward. On the
        // reverse strand CGT starts with C, whose complement G is already what position 0 holds,
        // so no complement is taken.
        result.nt = from.strand == STRAND_FWD ? complement(from.kmer[first]) : static_cast<Nucleotide>(from.kmer[0]);
    }
    return result;
}

Node Graph::buildNode(const tools::misc::Data& data, std::size_t offset) const {
    return onSpan(*data_, [&](const auto& span) { return span.buildNode(data, offset); });
}

// Iteration.

Graph::Iterator<Node> Graph::getNodes() const {
    return Iterator<Node>(onSpan(*data_, [](const auto& span) { return span.newSolidIterator(); }));
}

Graph::Iterator<BranchingNode> Graph::getBranchingNodes() const {
    return Iterator<BranchingNode>(onSpan(*data_, [](const auto& span) { return span.newBranchingIterator(); }));
}

// Text forms.

std::string Graph::toString(const Node& node) const {
    return onSpan(*data_, [&](const auto& span) { return span.toString(node); });
}

std::string Graph::toString(const Edge& edge) const {
    return "[" + toString(edge.from) + " " + arrow(edge, std::string(1, kmer::ascii(edge.nt))) + " " +
           toString(edge.to) + "]";
}

std::string Graph::toString(const BranchingEdge& edge) const {
    // Letter and distance form one label, so an outgoing edge with T and distance 5 is drawn as
    // "--T,5-->".
    const std::string label = std::string(1, kmer::ascii(edge.nt)) + "," + std::to_string(edge.distance);
    return "[" + toString(edge.from) + " " + arrow(edge, label) + " " + toString(edge.to) + "]";
}

std::string Graph::debugString(const Node& node, Strand strand, int mode) const {
    const bool asStored = strand == STRAND_ALL || strand == node.strand;
    const bool forward = node.strand == STRAND_FWD;
    // Works out to the strand that was asked for, or the node's own under STRAND_ALL. A forward
    // node asked for STRAND_REV has asStored false and forward true, which differ, giving "REV"; a
    // reverse node asked for STRAND_FWD has both false, giving "FWD".
    const char* label = asStored == forward ? "FWD" : "REV";
    switch (mode) {
        case 0: return "[ " + streamForm(node.kmer) + " / " + label + "]";
        case 1:
        case 2: {
            const Node read(node.kmer, asStored ? STRAND_FWD : STRAND_REV);
            return "[ " + toString(read) + " / " + label + "]";
        }
        default: return "";
    }
}

// The strand argument matters in mode 1 alone, where both nodes are shown in their own mode 0;
// modes 0 and 2 ignore it.
std::string Graph::debugString(const Edge& edge, Strand strand, int mode) const {
    const std::string middle = " " + arrow(edge, std::string(1, kmer::ascii(edge.nt))) + " ";
    switch (mode) {
        case 0:
            return "[(" + streamForm(edge.from.kmer) + "," + std::to_string(edge.from.strand - 1) + ")" + middle +
                   "(" + streamForm(edge.to.kmer) + "," + std::to_string(edge.to.strand - 1) + ")]";
        case 1: return "[" + debugString(edge.from, strand, 0) + middle + debugString(edge.to, strand, 0) + "]";
        case 2: return toString(edge);
        default: return "";
    }
}

// Membership and neighbours.

bool Graph::contains(const Node& node) const {
    return onSpan(*data_, [&](const auto& span) { return span.contains(node); });
}

Graph::Vector<Node> Graph::getNodes(const Node& node, Direction dir) const {
    Vector<Node> result;
    onSpan(*data_, [&](const auto& span) { span.getNodes(node, dir, result); });
    return result;
}

Graph::Vector<Edge> Graph::getEdges(const Node& node, Direction dir) const {
    Vector<Edge> result;
    onSpan(*data_, [&](const auto& span) { span.getEdges(node, dir, result); });
    return result;
}

Node Graph::getNode(const Node& node, Direction dir, Nucleotide nt, bool& exists) const {
    return onSpan(*data_, [&](const auto& span) { return span.getNode(node, dir, nt, exists); });
}

template <>
Graph::Vector<Node> Graph::predecessors<Node>(const Node& node) const {
    return getNodes(node, DIRECTION_IN);
}

// Degrees and node classes.

std::uint64_t Graph::degree(const Node& node, Direction dir) const {
    return onSpan(*data_, [&](const auto& span) { return static_cast<std::uint64_t>(span.degree(node, dir)); });
}

bool Graph::isBranching(const Node& node) const {
    return onSpan(*data_, [&](const auto& span) { return span.isBranching(node); });
}

// The caller provides room for n results in branching.
void Graph::isBranching(const Node* nodes, std::size_t n, bool* branching) const {
    onSpan(*data_, [&](const auto& span) { span.isBranching(nodes, n, branching); });
}

// Both ends must agree: a second edge out of from, or a second edge into to, is enough to make the
// edge not simple.
bool Graph::isSimple(const Edge& edge) const {
    return outdegree(edge.from) == 1 && indegree(edge.to) == 1;
}

// Predecessors of the forward strand show up as successors of the reverse one, so two outgoing
// queries cover both sides of the k-mer. The forward results come first.
Graph::Vector<Node> Graph::getNodeValues(const Node::Value& kmer) const {
    const Node forward(kmer, STRAND_FWD);
    Vector<Node> result = getNodes(forward, DIRECTION_OUT);
    append(result, getNodes(reverse(forward), DIRECTION_OUT));
    return result;
}

Graph::Vector<Edge> Graph::getEdgeValues(const Node::Value& kmer) const {
    const Node forward(kmer, STRAND_FWD);
    Vector<Edge> result = getEdges(forward, DIRECTION_OUT);
    append(result, getEdges(reverse(forward), DIRECTION_OUT));
    return result;
}

bool Graph::isEdge(const Node&, const Node&) const {
    return false;
}

void Graph::remove() {}

// Simple paths.

int Graph::simplePathAvance(const Node& node, Direction dir, Edge& edge) const {
    const Vector<Edge> edges = getEdges(node, dir);
    if (edges.empty()) {
        return PATH_DEAD_END;
    }
    if (edges.size() > 1) {
        return PATH_FORK_OUT;
    }
    edge = edges[0];
    const Direction back = dir == DIRECTION_OUT ? DIRECTION_IN : DIRECTION_OUT;
    // Counts the edges of the target that lead back against the walk. The edge just taken accounts
    // for one, so two or more mean that another path joins there.
    return degree(edge.to, back) < 2 ? PATH_CONTINUES : PATH_FORK_IN;
}

int Graph::simplePathAvance(const Node& node, Direction dir) const {
    Edge edge;
    return simplePathAvance(node, dir, edge);
}

int Graph::simplePathAvance(const Node& node, Direction dir, Nucleotide& nt) const {
    Edge edge;
    const int step = simplePathAvance(node, dir, edge);
    // These are the two results for which edge was filled; otherwise nt keeps the caller's value.
    if (step == PATH_CONTINUES || step == PATH_FORK_IN) {
        nt = edge.nt;
    }
    return step;
}

Graph::Iterator<Edge> Graph::getSimpleEdgeIterator(const Node& node, Direction dir) const {
    Edge start;
    // The walk is seeded with an edge from the node to itself, labelled NT_N because no step has
    // been taken yet. Its target is the node from which the first step leaves.
    start.set(node.kmer, node.strand, node.kmer, node.strand, NT_N, dir);
    // set() does not touch the abundances, so they are cleared here.
    start.from.abundance = 0;
    start.to.abundance = 0;
    return Iterator<Edge>(new EdgeSimplePathIterator(*this, dir, start));
}

Graph::Iterator<Node> Graph::getSimpleNodeIterator(const Node& node, Direction dir) const {
    return Iterator<Node>(new NodeSimplePathIterator(*this, dir, node));
}

// Branching neighbours.

namespace {

// Where the simple path that leaves a node along one edge ends: the last
// edge of the walk and the number of steps that continued the path.
struct PathEnd {
    Edge last;
    std::uint64_t steps;
};

// Starts at the target of edge, so that edge itself is not among the steps; setNeighbor() adds it
// back to the distance.
PathEnd followSimplePath(const Graph& graph, const Edge& edge, Direction dir) {
    Graph::Iterator<Edge> walk = graph.getSimpleEdgeIterator(edge.to, dir);
    walk.first();
    while (!walk.isDone()) {
        // A cycle of simple nodes (an isolated circle, a k-mer that is its
        // own only neighbour) brings the walk back to its start: it ends
        // there, after the step that closed the cycle.
        if (walk.item().to.sameAs(edge.to)) {
            // While the walk stands on an item, rank() does not yet count that item's step, hence
            // the added one.
            return {walk.item(), walk.rank() + 1};
        }
        walk.next();
    }
    // Reads item() after the walk is done and so relies on the iterator keeping its last edge. If
    // no step continued the path, that is the seed edge, whose target is edge.to itself.
    return {walk.item(), walk.rank()};
}

// Same parameters as the overload for edges, so that branchingNeighbors() picks one by its result
// type alone; a node needs only the end of the path.
void setNeighbor(BranchingNode& result, const Node&, const Edge&, const PathEnd& end, Direction) {
    result.set(end.last.to.kmer, end.last.to.strand);
    result.abundance = 0;
}

void setNeighbor(BranchingEdge& result, const Node& node, const Edge& edge, const PathEnd& end, Direction dir) {
    // Joins the start node to the far end of the path but keeps the label of the first step, the
    // one that tells apart the paths leaving the node.
    result.set(node.kmer, node.strand, end.last.to.kmer, end.last.to.strand, edge.nt, dir);
    result.from.abundance = 0;
    result.to.abundance = 0;
    // Adds the edge that led to the walk's start: three continued steps give a distance of 4, and
    // a path that stops at once gives 1.
    result.distance = end.steps + 1;
}

}  // namespace

// Gives one result per edge, in the order of getEdges(). Two paths that end in the same node yield
// it twice; only the set built by neighbors() merges them.
template <typename Result>
Graph::Vector<Result> Graph::branchingNeighbors(const Node& node, Direction dir) const {
    const Vector<Edge> edges = getEdges(node, dir);
    Vector<Result> result;
    for (const Edge& edge : edges) {
        Result neighbor;
        setNeighbor(neighbor, node, edge, followSimplePath(*this, edge, dir), dir);
        result.push_back(neighbor);
    }
    return result;
}

// Two outgoing queries cover both sides of the k-mer, forward strand first. neighbors() depends on
// this order when it keeps the first strand of a repeated value.
template <typename Result>
Graph::Vector<Result> Graph::branchingValues(const Node::Value& kmer) const {
    const Node forward(kmer, STRAND_FWD);
    Vector<Result> result = branchingNeighbors<Result>(forward, DIRECTION_OUT);
    append(result, branchingNeighbors<Result>(reverse(forward), DIRECTION_OUT));
    return result;
}

Graph::Vector<BranchingNode> Graph::getBranchingNodeNeighbors(const Node& node, Direction dir) const {
    return branchingNeighbors<BranchingNode>(node, dir);
}

Graph::Vector<BranchingEdge> Graph::getBranchingEdgeNeighbors(const Node& node, Direction dir) const {
    return branchingNeighbors<BranchingEdge>(node, dir);
}

Graph::Vector<BranchingNode> Graph::getBranchingNodeValues(const Node::Value& kmer) const {
    return branchingValues<BranchingNode>(kmer);
}

Graph::Vector<BranchingEdge> Graph::getBranchingEdgeValues(const Node::Value& kmer) const {
    return branchingValues<BranchingEdge>(kmer);
}

std::vector<std::size_t> Graph::neighborsChunks(std::size_t nbNodes) {
    std::vector<std::size_t> sizes;
    // Also protects the loop below: under 8 nodes the share size would be 0 and done would never
    // advance.
    if (nbNodes < 8) {
        return sizes;
    }
    const std::size_t chunk = nbNodes / 8;
    for (std::size_t done = 0; done < nbNodes; done += chunk) {
        // 17 nodes give shares of 2, eight of them full and a last one of 1. 15 nodes give fifteen
        // shares of 1, the largest number possible.
        sizes.push_back(std::min(chunk, nbNodes - done));
    }
    return sizes;
}

template <>
std::set<BranchingNode> Graph::neighbors<BranchingNode>(std::set<BranchingNode>::const_iterator begin,
                                                        std::set<BranchingNode>::const_iterator end) const {
    std::set<BranchingNode> result;
    // The set's iterators are walked one by one to count them, so end must be reachable from
    // begin.
    const auto nbNodes = static_cast<std::size_t>(std::distance(begin, end));
    const std::vector<std::size_t> chunks = neighborsChunks(nbNodes);
    if (chunks.empty()) {
        for (auto it = begin; it != end; ++it) {
            for (const BranchingNode& node : getBranchingNodeValues(it->kmer)) {
                // insert() leaves an equal element in place, which is what keeps the first strand
                // found.
                result.insert(node);
            }
        }
        return result;
    }

    // One command per share, merged in range order afterwards so that each
    // value keeps the strand of its first occurrence, as on the serial path.
    std::vector<LocalCounted<NeighborsCommand>> shares;
    auto from = begin;
    for (const std::size_t size : chunks) {
        // The share sizes add up to nbNodes, so this never steps past end.
        auto to = std::next(from, static_cast<std::ptrdiff_t>(size));
        shares.emplace_back(new NeighborsCommand(*this, from, to, size));
        from = to;
    }
    tools::dp::impl::Dispatcher dispatcher(0);
    // The merge below reads the items without a lock, so all commands must have finished by the
    // time this returns. The references in shares keep them alive until then.
    tools::dp::dispatchHeld(dispatcher, shares);
    for (const auto& share : shares) {
        result.insert(share->items.begin(), share->items.end());
    }
    return result;
}

}  // namespace tyko::core::debruijn::impl
