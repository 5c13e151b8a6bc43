// A unit of work that a dispatcher runs, on a thread of its own or on the
// calling thread. Commands are counted: a dispatcher takes a reference before
// running one and releases it afterwards, so a command handed over with a
// count of 0 is destroyed once it has run.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::tools::dp {

class ICommand : public virtual system::ISmartPointer {
public:
    ~ICommand() override = default;

    virtual void execute() = 0;
};

}  // namespace tyko::core::tools::dp
