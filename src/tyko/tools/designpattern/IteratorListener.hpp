// Receiver of progress notifications from long loops (see SubjectIterator).
//
// The base class does nothing on every notification, so an IteratorListener
// itself is the silent listener; displaying listeners override what they show.
#pragma once

#include <cstdint>

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::tools::dp {

class IteratorListener : public system::SmartPointer {
public:
    ~IteratorListener() override = default;

    // The walk starts.
    virtual void init() {}
    // The walk has ended.
    virtual void finish() {}
    // `n` more units of work are done.
    virtual void inc(std::uint64_t /*n*/) {}
    // Replaces the label shown by the printf-style formatted text.
    virtual void setMessage(const char* /*format*/, ...) __attribute__((format(printf, 2, 3))) {}
    // `n` units of work are done in total.
    virtual void set(std::uint64_t /*n*/) {}
};

}  // namespace tyko::core::tools::dp
