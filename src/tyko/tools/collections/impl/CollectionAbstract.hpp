// CollectionAbstract<T>: the base of every concrete collection. It joins one
// bag and one iterable (possibly the same object), holds a counted reference
// on each and forwards every call to them. Concrete classes add SmartPointer
// for use/forget and supply remove().
#pragma once

#include "tyko/tools/collections/Collection.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class CollectionAbstract : public Collection<T> {
public:
    CollectionAbstract(Bag<T>* bag, Iterable<T>* iterable) {
        setBag(bag);
        setIterable(iterable);
    }

    ~CollectionAbstract() override {
        setBag(nullptr);
        setIterable(nullptr);
    }

    CollectionAbstract(const CollectionAbstract&) = delete;
    CollectionAbstract& operator=(const CollectionAbstract&) = delete;

    void insert(const T& item) override { bag_->insert(item); }
    void insert(const std::vector<T>& items, std::size_t n) override { bag_->insert(items, n); }
    void insert(const T* items, std::size_t n) override { bag_->insert(items, n); }
    void flush() override { bag_->flush(); }

    // Borrowed: valid as long as the caller holds the collection.
    Bag<T>* bag() override { return bag_; }
    Iterable<T>* iterable() override { return iterable_; }

    // Only media that store properties (HDF5 attributes) keep them.
    void addProperty(const std::string& key, std::string value) override {
        (void)key;
        (void)value;
    }
    std::string getProperty(const std::string& key) override {
        (void)key;
        return std::string();
    }

    dp::Iterator<T>* iterator() override { return iterable_->iterator(); }
    std::int64_t getNbItems() override { return iterable_->getNbItems(); }
    T* getItems(T*& buffer) override { return iterable_->getItems(buffer); }
    T* getItems(T*& buffer, std::size_t capacity) override { return iterable_->getItems(buffer, capacity); }
    bool canReadItems() override { return iterable_->canReadItems(); }
    std::uint64_t readItems(T* buffer, std::uint64_t start, std::uint64_t count) override {
        return iterable_->readItems(buffer, start, count);
    }

    void setBag(Bag<T>* bag) { system::setCounted(bag_, bag); }
    void setIterable(Iterable<T>* iterable) { system::setCounted(iterable_, iterable); }

private:
    Bag<T>* bag_ = nullptr;
    Iterable<T>* iterable_ = nullptr;
};

}  // namespace tyko::core::tools::collections::impl
