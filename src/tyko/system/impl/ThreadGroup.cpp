#include "tyko/system/impl/ThreadGroup.hpp"

#include "tyko/system/System.hpp"

#include <algorithm>
#include <list>

namespace tyko::core::system::impl {

namespace {

// The live groups. Not locked: groups are created and destroyed by the one
// dispatching thread, and workers only read the list while their group lives.
std::list<ThreadGroup*>& groups() {
    static std::list<ThreadGroup*> list;
    return list;
}

}  // namespace

IThreadGroup* ThreadGroup::create() {
    auto* group = new ThreadGroup();
    groups().push_back(group);
    return group;
}

void ThreadGroup::destroy(IThreadGroup* group) {
    auto& list = groups();
    auto it = std::find_if(list.begin(), list.end(),
                           [group](ThreadGroup* g) { return static_cast<IThreadGroup*>(g) == group; });
    if (it != list.end()) {
        ThreadGroup* found = *it;
        list.erase(it);
        delete found;
    }
}

IThreadGroup* ThreadGroup::find(IThread::Id id) {
    for (ThreadGroup* group : groups()) {
        for (const auto& thread : group->threads_) {
            if (thread->getId() == id) {
                return group;
            }
        }
    }
    return nullptr;
}

ThreadGroup::ThreadGroup() : synchro_(System::thread().newSynchronizer()) {
    synchro_->lock();
    locked_ = true;
}

ThreadGroup::~ThreadGroup() {
    // A group torn down before start() (a failure on the way) must not leave
    // threads blocked on a lock that is about to be destroyed.
    releaseAndJoin();
}

void ThreadGroup::add(IThread::mainloop function, void* argument) {
    try {
        // Room first, so that a started thread is never lost to a failed append.
        threads_.reserve(threads_.size() + 1);
        threads_.emplace_back(System::thread().newThread(function, argument));
    } catch (...) {
        releaseAndJoin();
        throw;
    }
}

void ThreadGroup::start() { releaseAndJoin(); }

void ThreadGroup::releaseAndJoin() {
    if (locked_) {
        locked_ = false;
        synchro_->unlock();
    }
    for (; nbJoined_ < threads_.size(); ++nbJoined_) {
        threads_[nbJoined_]->join();
    }
}

void ThreadGroup::foreach(const std::function<void(IThread*)>& function) {
    if (!function) {
        throw std::bad_function_call();
    }
    for (const auto& thread : threads_) {
        function(thread.get());
    }
}

}  // namespace tyko::core::system::impl
