// Chains several iterators: yields the items of the first, then of the second,
// and so on, passing over those that yield nothing (the iterator of a bank made
// of several banks). Holds one reference on each sub-iterator for its life.
//
// A slot given through setItem() is handed to the sub-iterator in use and to
// each one entered later, so the items land in the caller's slot as with any
// iterator: a composite may be the shared iterator of a parallel loop.
#pragma once

#include <cstdint>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"

namespace tyko::core::tools::dp::impl {

template <class T>
class CompositeIterator : public Iterator<T> {
public:
    // Refuses a null sub-iterator up front rather than failing mid-walk.
    explicit CompositeIterator(const std::vector<Iterator<T>*>& subIterators) : iterators(subIterators) {
        for (Iterator<T>* it : iterators) {
            if (it == nullptr) {
                throw system::Exception("CompositeIterator: null sub-iterator");
            }
        }
        for (Iterator<T>* it : iterators) {
            it->use();
        }
    }

    // Each sub-iterator is referenced once per composite.
    CompositeIterator(const CompositeIterator&) = delete;
    CompositeIterator& operator=(const CompositeIterator&) = delete;

    // A sub-iterator that others still hold must not keep pointing at our slot.
    ~CompositeIterator() override {
        for (Iterator<T>* it : iterators) {
            it->reset();
            it->forget();
        }
    }

    void first() override {
        currentIndex = 0;
        finished = true;
        enterFrom();
    }

    void next() override {
        // Past the end (or before first()) there is nothing to advance.
        if (finished) {
            return;
        }
        _currentIt->next();
        finished = _currentIt->isDone();
        if (finished) {
            ++currentIndex;
            enterFrom();
        }
    }

    bool isDone() override { return finished; }

    T& item() override { return _currentIt != nullptr ? _currentIt->item() : *this->currentItem; }

    void setItem(T& slot) override {
        Iterator<T>::setItem(slot);
        if (_currentIt != nullptr) {
            _currentIt->setItem(slot);
        }
    }

    // The sub-iterators forget the slot too: it may be gone (a loop's buffer).
    void reset() override {
        Iterator<T>::reset();
        for (Iterator<T>* it : iterators) {
            it->reset();
        }
    }

private:
    // Starts the sub-iterators from currentIndex on until one has an item.
    void enterFrom() {
        for (; currentIndex < iterators.size(); ++currentIndex) {
            _currentIt = iterators[currentIndex];
            _currentIt->setItem(*this->currentItem);
            _currentIt->first();
            finished = _currentIt->isDone();
            if (!finished) {
                return;
            }
        }
    }

    std::vector<Iterator<T>*> iterators;
    std::uint64_t currentIndex = 0;
    Iterator<T>* _currentIt = nullptr;
    bool finished = true;
};

}  // namespace tyko::core::tools::dp::impl
