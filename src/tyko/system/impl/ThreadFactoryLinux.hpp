// The thread service behind System::thread(): POSIX threads and mutexes.
#pragma once

#include "tyko/system/IThread.hpp"

namespace tyko::core::system::impl {

class ThreadFactoryLinux : public IThreadFactory {
public:
    IThread* newThread(IThread::mainloop function, void* argument) override;
    ISynchronizer* newSynchronizer() override;
    IThread::Id getThreadSelf() override;
};

}  // namespace tyko::core::system::impl
