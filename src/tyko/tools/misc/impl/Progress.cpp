#include "tyko/tools/misc/impl/Progress.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tyko::core::tools::misc::impl {

Progress::Progress(std::uint64_t ntasks, const char* message, std::ostream& os)
    : message(message != nullptr ? message : "?"), todo(ntasks), step(ntasks / 100.0), os(os) {}

void Progress::init() {
    std::snprintf(buffer, sizeof(buffer), "| %-*s |\n", 101, message.c_str());
    os << buffer;
    postInit();
}

void Progress::finish() {
    set(todo);
    postFinish();
    todo = 0;
    done = 0;
    partial = 0;
}

void Progress::inc(std::uint64_t n) {
    done += n;
    // Without announced work there are no steps to draw (and a step of 0
    // would never be used up).
    if (step <= 0) {
        return;
    }
    partial += n;
    std::int32_t drawn = 0;
    while (partial >= step) {
        // Far more work than announced in one call: a whole bar says it all.
        // Subtracting step after step would take as many rounds as steps, and
        // none at all once partial is too large for step to change it.
        if (drawn == subdiv) {
            partial = std::fmod(partial, step);
            break;
        }
        update();
        partial -= step;
        ++drawn;
    }
}

std::string Progress::formatLabel(const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    return text;
}

void Progress::setMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    message = formatLabel(format, args);
    va_end(args);
    update();
}

void Progress::set(std::uint64_t n) {
    if (done < n) {
        inc(n - done);
    }
}

void Progress::update() { os << "-" << std::flush; }

void Progress::postInit() { os << "[" << std::flush; }

void Progress::postFinish() { os << "]" << std::endl; }

}  // namespace tyko::core::tools::misc::impl
