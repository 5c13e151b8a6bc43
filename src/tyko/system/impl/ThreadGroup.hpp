// The threads of one parallel dispatch, released together and joined in order.
//
// The constructing thread holds the group's lock from construction until
// start(); each worker first locks and unlocks getSynchro(), so no worker
// runs before every thread of the batch is in the group. Live groups are
// listed process-wide, so a worker finds its own group with
// ThreadGroup::find(System::thread().getThreadSelf()).
#pragma once

#include "tyko/system/IThread.hpp"

#include <atomic>
#include <memory>
#include <vector>

namespace tyko::core::system::impl {

class ThreadGroup : public IThreadGroup, public SmartPointer {
public:
    // A new group (count 0), listed until destroy().
    static IThreadGroup* create();
    // Unlists and deletes the group; a group not listed is left alone.
    static void destroy(IThreadGroup* group);
    // The live group owning a thread with this identifier, or null; a group
    // in which that thread is still running comes first (the identifier of an
    // ended thread may belong to a thread of another dispatch by now).
    static IThreadGroup* find(IThread::Id id);

    ~ThreadGroup() override;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // When the thread cannot be created, releases and joins the threads
    // already started, then throws; the argument is not handed to any thread.
    void add(IThread::mainloop function, void* argument) override;
    void start() override;
    ISynchronizer* getSynchro() override { return synchro_.get(); }
    // Throws std::bad_function_call for an empty function.
    void foreach(const std::function<void(IThread*)>& function) override;

private:
    // One thread of the group; `running` is cleared by the thread itself when
    // its function returns, before its identifier can be reused.
    struct Member {
        IThread::mainloop function;
        void* argument;
        std::atomic<bool> running{true};
        std::unique_ptr<IThread> thread;
    };

    ThreadGroup();
    static void* runMember(void* member);
    // Unlocks once and joins every thread not joined yet.
    void releaseAndJoin();

    std::vector<std::unique_ptr<Member>> threads_;
    std::unique_ptr<ISynchronizer> synchro_;
    bool locked_ = false;
    std::size_t nbJoined_ = 0;
};

}  // namespace tyko::core::system::impl
