// The one iterator interface of the library.
//
// An iterator does not return its items: it writes the current item into a
// slot that the caller may redirect with setItem(). That is what lets worker
// threads share one iterator, each pointing it at a cell of its own buffer
// before pulling the next item. The walking idiom is:
//
//     it->first();
//     while (!it->isDone()) { use(it->item()); it->next(); }
//
// Iterators are counted: whoever keeps one calls use(), and forget() when done.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::tools::dp {

template <class T>
class Iterator : public system::SmartPointer {
public:
    Iterator() : currentItem(&defaultItem) {}
    ~Iterator() override = default;
    // Wrappers held by value (the graph's iterators) are copied. A copy gets
    // its own count and its own default item; a slot redirected with setItem()
    // stays the copy's slot too.
    Iterator(const Iterator& other)
        : system::ISmartPointer(),
          system::SmartPointer(other),
          currentItem(&defaultItem),
          defaultItem(other.defaultItem),
          started(other.started) {
        copySlot(other);
    }
    Iterator& operator=(const Iterator& other) {
        if (this != &other) {
            defaultItem = other.defaultItem;
            started = other.started;
            copySlot(other);
        }
        return *this;
    }

    // Positions on the first item; isDone() tells whether there is one.
    virtual void first() = 0;
    // Advances; harmless once the end is reached (isDone() stays true).
    virtual void next() = 0;
    virtual bool isDone() = 0;
    // The current item; valid only while isDone() is false.
    virtual T& item() = 0;

    // From now on the produced items go into `slot`, which must outlive the
    // first()/next() calls made before the next setItem() or reset().
    virtual void setItem(T& slot) { currentItem = &slot; }

    // Forgets any redirected slot and the started flag; does not rewind.
    virtual void reset() {
        started = false;
        currentItem = &defaultItem;
    }

    // Set by the shared pulling of a parallel loop once one worker has called
    // first(), so that the others call next(); the iterator never sets it.
    bool isStarted() const { return started; }
    void setStarted(bool value) { started = value; }

private:
    void copySlot(const Iterator& other) {
        currentItem = other.currentItem == &other.defaultItem ? &defaultItem : other.currentItem;
    }

protected:
    T* currentItem;
    T defaultItem{};
    bool started = false;
};

}  // namespace tyko::core::tools::dp
