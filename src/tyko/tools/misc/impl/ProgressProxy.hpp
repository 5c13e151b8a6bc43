// Forwarding progress listeners. ProgressProxy passes every notification on
// to a target listener that it does not count (the target must outlive it);
// ProgressSynchro does the same with inc() under a lock, so that the workers
// of a parallel loop can report to one display. init, finish, set and
// setMessage stay single-threaded: call them before or after the loop.
#pragma once

#include <cstdint>

#include "tyko/system/ISynchronizer.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"

namespace tyko::core::tools::misc::impl {

class ProgressProxy : public dp::IteratorListener {
public:
    explicit ProgressProxy(dp::IteratorListener* listener) : target(listener) {}

    void init() override { target->init(); }
    void finish() override { target->finish(); }
    void inc(std::uint64_t n) override { target->inc(n); }
    // The target receives the formatted text (at most 255 characters) as a
    // plain label.
    void setMessage(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void set(std::uint64_t n) override { target->set(n); }

protected:
    dp::IteratorListener* target;
};

class ProgressSynchro : public ProgressProxy {
public:
    // Keeps a reference on `synchro`.
    ProgressSynchro(dp::IteratorListener* listener, system::ISynchronizer* synchro);
    // A copy shares the target and the lock.
    ProgressSynchro(const ProgressSynchro& other);
    ProgressSynchro& operator=(const ProgressSynchro&) = delete;
    ~ProgressSynchro() override;

    void inc(std::uint64_t n) override;

private:
    system::ISynchronizer* synchro;
};

}  // namespace tyko::core::tools::misc::impl
