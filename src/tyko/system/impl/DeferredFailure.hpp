// DeferredFailure: the first failure met where it could not be thrown (the
// destructor of a written file whose close failed, which may have lost its
// data), kept for the work that runs meanwhile to report once it is over:
//
//     DeferredFailure deferred;                  // the work starts
//     { ... work whose destructors may record() ... }
//     const std::string lost = deferred.first();
//     if (!lost.empty()) throw Exception("%s", lost.c_str());
//
// A failure goes to every work under way when it is recorded: a record
// carries no owner, so two works that run at once in one process (two
// builds on two threads) both fail for it rather than one of them report
// success; a work that starts later, or one over already, never sees it.
// Only the first of a work's failures is kept, so that a failure that
// repeats is one line.
#pragma once

#include <string>

namespace tyko::core::system::impl {

class DeferredFailure {
public:
    // Receives the failures recorded from now on, until it goes.
    DeferredFailure();
    ~DeferredFailure();
    DeferredFailure(const DeferredFailure&) = delete;
    DeferredFailure& operator=(const DeferredFailure&) = delete;

    // Gives `message` to each work under way that holds no failure yet;
    // any thread.
    static void record(const std::string& message);
    // The first failure recorded since this work started, "" when none.
    std::string first() const;

private:
    std::string first_;
};

}  // namespace tyko::core::system::impl
