// One private copy of a value per worker thread of the running dispatch, so
// that a parallel loop accumulates without locks and merges afterwards:
//
//     ThreadObject<std::uint64_t> count(0);
//     dispatcher->iterate(it, [&](const Node& n) { count() += 1; }, 1000);
//     std::uint64_t total = 0;
//     count.foreach([&](std::uint64_t& c) { total += c; });
//
// The first call of operator() from a worker makes a copy of the reference
// object for every thread of that worker's group at once; later calls only
// look up. A thread outside any group (the caller of a serial dispatcher, the
// main thread) gets a copy of its own too, made under the lock, which foreach
// visits like the others. Such calls must not run while a group's workers use
// the object. One ThreadObject serves one dispatch.
//
// Every thread also remembers the copy it was given last, so that repeated
// calls from one thread, inside a group or outside any, cost one comparison.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

#include "tyko/system/ISynchronizer.hpp"
#include "tyko/system/IThread.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/ThreadGroup.hpp"

namespace tyko::core::system::impl {

template <class T>
class ThreadObject {
public:
    explicit ThreadObject(const T& reference = T())
        : reference(reference), synchronizer(System::thread().newSynchronizer()) {}
    ThreadObject(const ThreadObject&) = delete;
    ThreadObject& operator=(const ThreadObject&) = delete;

    // The calling thread's copy.
    T& operator()() {
        // Serials are never reused, so a remembered copy of a destroyed
        // object is never taken for a copy of a new one at the same address.
        thread_local LastCopy last;
        if (last.owner != serial) {
            last.copy = &lookUp();
            last.owner = serial;
        }
        return *last.copy;
    }

    // Calls `function` on every copy in increasing order of thread identifier;
    // an empty function throws std::bad_function_call. For the dispatching
    // thread, once the workers have ended.
    void foreach(const std::function<void(T&)>& function) {
        if (!function) {
            throw std::bad_function_call();
        }
        for (auto& copy : copies) {
            function(copy.second);
        }
    }

private:
    struct LastCopy {
        std::uint64_t owner = 0;
        T* copy = nullptr;
    };

    // The calling thread's copy, made when it has none; map entries never
    // move, so the address stays valid for the object's lifetime.
    T& lookUp() {
        const IThread::Id self = System::thread().getThreadSelf();
        if (initialised.load(std::memory_order_acquire)) {
            const auto found = copies.find(self);
            if (found != copies.end()) {
                return found->second;
            }
        }
        LocalSynchronizer guard(synchronizer.get());
        if (!initialised.load(std::memory_order_relaxed)) {
            if (IThreadGroup* group = ThreadGroup::find(self)) {
                group->foreach([this](IThread* thread) { copies.emplace(thread->getId(), reference); });
                initialised.store(true, std::memory_order_release);
            }
        }
        // Look up before inserting: the workers read the map without the lock,
        // and a discarded copy (a write cache with its buffer) is not free.
        auto found = copies.find(self);
        if (found == copies.end()) {
            found = copies.emplace(self, reference).first;
            if (!initialised.load(std::memory_order_relaxed)) {
                std::fputs("ThreadObject::operator()  CAN'T HAPPEN......\n", stdout);
            }
        }
        return found->second;
    }

    static inline std::atomic<std::uint64_t> nextSerial{1};

    const std::uint64_t serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    std::map<IThread::Id, T> copies;
    T reference;
    // Set once the copies of a group exist; read without the lock.
    std::atomic<bool> initialised{false};
    LocalCounted<ISynchronizer> synchronizer;
};

}  // namespace tyko::core::system::impl
