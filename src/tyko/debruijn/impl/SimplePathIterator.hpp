// Lazy walks along a simple path of a graph: from a node, step after step
// while there is exactly one edge onward and the node reached has at most
// one edge back (Graph::simplePathAvance). The edge form yields the edges of
// the path, the node form the nodes after the start.
//
// A walk is done until first(); first() restarts from the current item, so a
// second first() continues where the walk stopped. On a cycle of simple nodes
// the walk never ends: callers that walk to the end guard against cycles.
// The iterator keeps a plain reference to its graph, which must outlive it.
#pragma once

#include <cstdint>

#include "tyko/debruijn/impl/Graph.hpp"
#include "tyko/tools/designpattern/ISmartIterator.hpp"

namespace tyko::core::debruijn::impl {

template <typename T>
class AbstractSimplePathIterator : public tools::dp::ISmartIterator<T> {
public:
    AbstractSimplePathIterator(const Graph& graph, Direction direction, const T& start)
        : graph_(graph), direction_(direction) {
        this->defaultItem = start;
    }

    // The first item gets rank 0.
    void first() override {
        rank_ = 0;
        done_ = false;
        next();
        --rank_;
    }
    void next() override {
        if (done_) {
            return;
        }
        ++rank_;
        Edge step;
        const int outcome = graph_.simplePathAvance(stepFrom(), direction_, step);
        done_ = !take(outcome, step);
    }
    bool isDone() override { return done_; }
    T& item() override { return *this->currentItem; }
    std::uint64_t size() const override { return 0; }
    std::uint64_t rank() const override { return rank_; }

protected:
    // The node the next step leaves from.
    virtual const Node& stepFrom() = 0;
    // Takes the outcome of a step into the current item; false ends the walk.
    virtual bool take(int outcome, const Edge& step) = 0;

private:
    const Graph& graph_;
    Direction direction_;
    std::uint64_t rank_ = 0;
    bool done_ = true;
};

class EdgeSimplePathIterator : public AbstractSimplePathIterator<Edge> {
public:
    using AbstractSimplePathIterator<Edge>::AbstractSimplePathIterator;

protected:
    const Node& stepFrom() override { return item().to; }
    // A step into a node with several edges back still becomes the current
    // item (not yielded, but item() then returns it).
    bool take(int outcome, const Edge& step) override {
        if (outcome == PATH_CONTINUES || outcome == PATH_FORK_IN) {
            item() = step;
        }
        return outcome == PATH_CONTINUES;
    }
};

class NodeSimplePathIterator : public AbstractSimplePathIterator<Node> {
public:
    using AbstractSimplePathIterator<Node>::AbstractSimplePathIterator;

protected:
    const Node& stepFrom() override { return item(); }
    bool take(int outcome, const Edge& step) override {
        if (outcome == PATH_CONTINUES) {
            item() = step.to;
        }
        return outcome == PATH_CONTINUES;
    }
};

}  // namespace tyko::core::debruijn::impl
