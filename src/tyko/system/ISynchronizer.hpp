// Mutual-exclusion lock of the library, from System::thread().newSynchronizer().
// Not recursive: a thread must not lock it twice. LocalSynchronizer holds it
// for one scope.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::system {

class ISynchronizer : public virtual ISmartPointer {
public:
    ~ISynchronizer() override = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Locks a synchronizer for the lifetime of the scope; a null one is no lock.
class LocalSynchronizer {
public:
    explicit LocalSynchronizer(ISynchronizer* synchro) : synchro_(synchro) {
        if (synchro_ != nullptr) {
            synchro_->lock();
        }
    }
    ~LocalSynchronizer() {
        if (synchro_ != nullptr) {
            synchro_->unlock();
        }
    }
    LocalSynchronizer(const LocalSynchronizer&) = delete;
    LocalSynchronizer& operator=(const LocalSynchronizer&) = delete;

private:
    ISynchronizer* synchro_;
};

}  // namespace tyko::core::system
