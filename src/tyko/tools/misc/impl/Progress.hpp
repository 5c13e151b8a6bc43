// The dash bar progress listener: a header line with the label, then "[",
// one "-" per hundredth of the announced work, and "]" at finish().
//
//     | label                                      ... |
//     [----------------------------------------------------------------------]
//
// update(), postInit() and postFinish() are the drawing points that the timed
// line (ProgressTimer) redefines. Not thread-safe: worker threads report
// through a ProgressSynchro.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <string>

#include "tyko/tools/designpattern/IteratorListener.hpp"

namespace tyko::core::tools::misc::impl {

class Progress : public dp::IteratorListener {
public:
    // `ntasks` units of work announced; a null label shows as "?". With 0
    // units nothing is drawn between the brackets.
    Progress(std::uint64_t ntasks, const char* message, std::ostream& os);

    void init() override;
    void finish() override;
    void inc(std::uint64_t n) override;
    // The formatted text (at most 255 characters) becomes the label, then the
    // display is updated once.
    void setMessage(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Progress never goes back: a total not above the current one does nothing.
    void set(std::uint64_t n) override;

    // A label rendered printf-style, cut to 255 characters.
    static std::string formatLabel(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

protected:
    virtual void update();
    virtual void postInit();
    virtual void postFinish();

    std::string message;
    std::uint64_t done = 0;
    std::uint64_t todo;
    std::int32_t subdiv = 100;
    double partial = 0;
    double step;
    std::ostream& os;
    char buffer[256] = {};
};

}  // namespace tyko::core::tools::misc::impl
