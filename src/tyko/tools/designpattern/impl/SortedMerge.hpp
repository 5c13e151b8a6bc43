// mergeSorted(): merges sorted sources into one ascending order through a
// binary heap of their heads, the smallest on top. Equal heads leave in the
// order of their sources, so that a merge is the same on every run.
//
//     struct Range {
//         const int* at;
//         const int* end;
//         const int& head() const { return *at; }
//         bool advance() { return ++at != end; }
//     };
//     std::vector<Range> ranges = ...;  // none empty
//     mergeSorted(ranges, [&](const int& item) { out.push_back(item); });
//
// A source gives head(), its current item, and advance(), which moves it to
// its next item and tells whether there is one; every source passed has an
// item. Items are ordered by their operator<.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace tyko::core::tools::dp::impl {

template <class Source, class Emit>
void mergeSorted(std::vector<Source>& sources, const Emit& emit) {
    using Item = std::remove_reference_t<decltype(sources[0].head())>;
    // A source's head stays where it is until the source advances, so the
    // heap compares through it without asking the source again.
    struct Top {
        Item* head;
        std::size_t source;
    };
    std::vector<Top> heap;
    heap.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        heap.push_back(Top{&sources[i].head(), i});
    }
    // The heap keeps its greatest on top: `a` above `b` when it comes later.
    auto later = [](const Top& a, const Top& b) {
        return *b.head < *a.head || (!(*a.head < *b.head) && a.source > b.source);
    };
    std::make_heap(heap.begin(), heap.end(), later);
    while (heap.size() > 1) {
        std::pop_heap(heap.begin(), heap.end(), later);
        Top& least = heap.back();
        Source& source = sources[least.source];
        emit(*least.head);
        if (source.advance()) {
            least.head = &source.head();
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
    // The last source needs no more comparisons.
    if (!heap.empty()) {
        Source& last = sources[heap.front().source];
        do {
            emit(last.head());
        } while (last.advance());
    }
}

}  // namespace tyko::core::tools::dp::impl
