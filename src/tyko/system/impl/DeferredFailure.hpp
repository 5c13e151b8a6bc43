// DeferredFailure: the first failure met where it could not be thrown (the
// destructor of a written file whose close failed, which may have lost its
// data), kept for the code that runs the work to report once the work is
// over:
//
//     DeferredFailure::take();                  // forgets an earlier one
//     { ... work whose destructors may record() ... }
//     const std::string lost = DeferredFailure::take();
//     if (!lost.empty()) throw Exception("%s", lost.c_str());
//
// Only the first is kept, so that a failure that repeats is one line. The
// record is process-wide: two works that run at once in one process see
// each other's failures.
#pragma once

#include <string>

namespace tyko::core::system::impl {

class DeferredFailure {
public:
    DeferredFailure() = delete;

    // Keeps `message` unless a failure is kept already; any thread.
    static void record(const std::string& message);
    // The failure kept ("" when none), which is then forgotten.
    static std::string take();
};

}  // namespace tyko::core::system::impl
