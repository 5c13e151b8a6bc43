#include "tyko/system/impl/ThreadLinux.hpp"

#include "tyko/system/Exception.hpp"

#include <cerrno>

namespace tyko::core::system::impl {

ThreadLinux::ThreadLinux(IThread::mainloop function, void* argument) {
    // pthread_create returns its error instead of setting errno.
    const int error = pthread_create(&thread_, nullptr, function, argument);
    if (error != 0) {
        errno = error;
        throw ExceptionErrno("unable to create thread");
    }
}

void ThreadLinux::join() { pthread_join(thread_, nullptr); }

}  // namespace tyko::core::system::impl
