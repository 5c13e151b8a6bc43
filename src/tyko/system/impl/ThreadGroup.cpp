#include "tyko/system/impl/ThreadGroup.hpp"

#include "tyko/system/System.hpp"

#include <algorithm>
#include <list>

namespace tyko::core::system::impl {

namespace {

// The live groups. Graph queries may dispatch from several threads at once,
// so the list, and the thread lists that find() walks, change under one lock.
// It is never held while joining: a released worker may call find().
struct GroupList {
    std::list<ThreadGroup*> groups;
    LocalCounted<ISynchronizer> synchro{System::thread().newSynchronizer()};
};

GroupList& registry() {
    static GroupList list;
    return list;
}

}  // namespace

IThreadGroup* ThreadGroup::create() {
    auto* group = new ThreadGroup();
    GroupList& list = registry();
    try {
        LocalSynchronizer lock(list.synchro.get());
        list.groups.push_back(group);
    } catch (...) {
        delete group;
        throw;
    }
    return group;
}

void ThreadGroup::destroy(IThreadGroup* group) {
    GroupList& list = registry();
    ThreadGroup* found = nullptr;
    {
        LocalSynchronizer lock(list.synchro.get());
        auto it = std::find_if(list.groups.begin(), list.groups.end(),
                               [group](ThreadGroup* g) { return static_cast<IThreadGroup*>(g) == group; });
        if (it != list.groups.end()) {
            found = *it;
            list.groups.erase(it);
        }
    }
    delete found;
}

IThreadGroup* ThreadGroup::find(IThread::Id id) {
    GroupList& list = registry();
    LocalSynchronizer lock(list.synchro.get());
    for (const bool runningOnly : {true, false}) {
        for (ThreadGroup* group : list.groups) {
            for (const auto& member : group->threads_) {
                if ((!runningOnly || member->running.load(std::memory_order_acquire)) &&
                    member->thread->getId() == id) {
                    return group;
                }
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

void* ThreadGroup::runMember(void* argument) {
    auto* member = static_cast<Member*>(argument);
    void* result = member->function(member->argument);
    member->running.store(false, std::memory_order_release);
    return result;
}

void ThreadGroup::add(IThread::mainloop function, void* argument) {
    try {
        auto member = std::make_unique<Member>();
        member->function = function;
        member->argument = argument;
        LocalSynchronizer lock(registry().synchro.get());
        // Room first, so that a started thread is never lost to a failed append.
        threads_.reserve(threads_.size() + 1);
        member->thread.reset(System::thread().newThread(&ThreadGroup::runMember, member.get()));
        threads_.push_back(std::move(member));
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
        threads_[nbJoined_]->thread->join();
    }
}

void ThreadGroup::foreach(const std::function<void(IThread*)>& function) {
    if (!function) {
        throw std::bad_function_call();
    }
    for (const auto& member : threads_) {
        function(member->thread.get());
    }
}

}  // namespace tyko::core::system::impl
