// The lock of the serial dispatcher: everything runs on one thread, so
// locking does nothing (and locking twice does not block).
#pragma once

#include "tyko/system/ISynchronizer.hpp"

namespace tyko::core::tools::dp::impl {

class SynchronizerNull : public system::ISynchronizer, public system::SmartPointer {
public:
    void lock() override {}
    void unlock() override {}
};

}  // namespace tyko::core::tools::dp::impl
