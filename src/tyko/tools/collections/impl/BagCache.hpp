// BagCache<T>: a private write buffer of n items in front of a bag shared by
// worker threads. Only a full buffer (at the next insert) or a flush takes the
// shared synchronizer and hands the whole buffer to the bag in one insert, so
// the bag sees few, large, serialised writes. Each worker holds its own copy:
// a copy shares the bag and the lock, never the buffer.
//
// Lock order: this synchronizer first, then whatever the bag takes inside.
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/ISynchronizer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/collections/Bag.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>

namespace tyko::core::tools::collections::impl {

template <typename T>
class BagCache final : public Bag<T>, public system::SmartPointer {
public:
    // A capacity of 0 would leave no room for any item: refused.
    BagCache(Bag<T>* bag, std::uint64_t capacity, system::ISynchronizer* synchro)
        : capacity_(checked(capacity)) {
        if (bag == nullptr) {
            throw system::Exception("BagCache needs a bag");
        }
        allocate();
        system::setCounted(bag_, bag);
        system::setCounted(synchro_, synchro);
    }

    // Same bag, lock and capacity; an empty buffer of its own.
    BagCache(const BagCache& other) : Bag<T>(), system::SmartPointer(other), capacity_(other.capacity_) {
        allocate();
        system::setCounted(bag_, other.bag_);
        system::setCounted(synchro_, other.synchro_);
    }

    BagCache& operator=(const BagCache&) = delete;

    // Writes what is still buffered, and flushes the bag after it; a failure
    // cannot leave a destructor, so it is reported on standard error (call
    // flush() first to get it as an exception). An empty buffer loses
    // nothing, so nothing is done for it: a cache flushed by its user does
    // not flush the bag again, where a disk that has filled up since would
    // give one more line for a failure that is reported anyway. After a
    // failure already thrown by the last insert or flush, or while an
    // exception leaves the scope that holds the cache, nothing is written
    // here either: that failure is the one to report, and a repeat would
    // bury it.
    ~BagCache() override {
        try {
            if (nbItems_ > 0 && !failed_ && std::uncaught_exceptions() == 0) {
                flush();
            }
        } catch (const system::Exception& e) {
            std::fprintf(stderr, "BagCache: items lost at destruction: %s\n", e.getMessageText());
        } catch (const char* text) {
            std::fprintf(stderr, "BagCache: items lost at destruction: %s\n", text);
        } catch (...) {
            std::fprintf(stderr, "BagCache: items lost at destruction\n");
        }
        system::setCounted(bag_, static_cast<Bag<T>*>(nullptr));
        system::setCounted(synchro_, static_cast<system::ISynchronizer*>(nullptr));
        system::impl::System::memory().free(items_);
    }

    // The bulk inserts stay Bag's: item by item through the buffer.
    using Bag<T>::insert;

    void insert(const T& item) override {
        if (nbItems_ + 1 > capacity_) {
            system::LocalSynchronizer lock(synchro_);
            handOver([&] { write(); });
        }
        items_[nbItems_++] = item;
    }

    // Writes what is buffered and flushes the bag, under the lock, always.
    void flush() override {
        system::LocalSynchronizer lock(synchro_);
        handOver([&] {
            write();
            bag_->flush();
        });
    }

private:
    static std::uint64_t checked(std::uint64_t capacity) {
        if (capacity == 0) {
            throw system::Exception("BagCache: a capacity of 0 items is refused");
        }
        return capacity;
    }

    // Not zeroed: only the first nbItems_ items are ever read, and pages of
    // a buffer that never fills are then never touched (a worker's caches
    // of many partitions rarely all fill).
    void allocate() {
        items_ = static_cast<T*>(system::impl::System::memory().malloc(capacity_ * sizeof(T)));
    }

    // Hands the buffer to the bag; the items stay buffered if the bag throws,
    // so a later flush can retry them.
    void write() {
        if (nbItems_ > 0) {
            bag_->insert(items_, nbItems_);
            nbItems_ = 0;
        }
    }

    // Runs `step`, remembering whether it threw.
    template <typename Step>
    void handOver(Step step) {
        try {
            step();
            failed_ = false;
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

    Bag<T>* bag_ = nullptr;
    system::ISynchronizer* synchro_ = nullptr;
    T* items_ = nullptr;
    const std::uint64_t capacity_;
    std::uint64_t nbItems_ = 0;
    bool failed_ = false;
};

}  // namespace tyko::core::tools::collections::impl
