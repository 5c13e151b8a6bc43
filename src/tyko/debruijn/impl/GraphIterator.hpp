// Graph::Iterator<T>: the value in which the graph hands out its iterators
// (solid nodes, branching nodes, simple paths).
//
// It holds one counted reference to the iterator it wraps, so copies share
// the walk and the wrapped iterator lives as long as any copy. reset() is the
// wrapper's own and does not reach the wrapped iterator.
#pragma once

#include <cstdint>

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/designpattern/ISmartIterator.hpp"

namespace tyko::core::debruijn::impl {

template <typename T>
class GraphIterator : public tools::dp::ISmartIterator<T> {
public:
    // Takes one reference to `ref` (which must not be null).
    explicit GraphIterator(tools::dp::ISmartIterator<T>* ref) { system::setCounted(ref_, ref); }
    GraphIterator(const GraphIterator& other) : tools::dp::ISmartIterator<T>() { system::setCounted(ref_, other.ref_); }
    GraphIterator& operator=(const GraphIterator& other) {
        system::setCounted(ref_, other.ref_);
        return *this;
    }
    ~GraphIterator() override { system::setCounted(ref_, static_cast<tools::dp::ISmartIterator<T>*>(nullptr)); }

    void first() override { ref_->first(); }
    void next() override { ref_->next(); }
    bool isDone() override { return ref_->isDone(); }
    T& item() override { return ref_->item(); }
    void setItem(T& slot) override { ref_->setItem(slot); }
    std::uint64_t size() const override { return ref_->size(); }
    std::uint64_t rank() const override { return ref_->rank(); }

private:
    tools::dp::ISmartIterator<T>* ref_ = nullptr;
};

}  // namespace tyko::core::debruijn::impl
