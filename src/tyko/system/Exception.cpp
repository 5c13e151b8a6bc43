#include "tyko/system/Exception.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tyko::core::system {

void Exception::render(const char* format, va_list args) {
    char buffer[256];
    buffer[0] = 0;
    vsnprintf(buffer, sizeof(buffer), format, args);
    message_ = buffer;
}

Exception::Exception(const char* format, ...) {
    va_list args;
    va_start(args, format);
    render(format, args);
    va_end(args);
}

ExceptionErrno::ExceptionErrno(const char* format, ...) {
    // errno first: formatting the message may itself change it.
    const int error = errno;
    errno_ = error;
    va_list args;
    va_start(args, format);
    render(format, args);
    va_end(args);

    char scratch[1024];
    scratch[0] = 0;
    // GNU strerror_r returns the text, which may or may not be `scratch`.
    const char* text = strerror_r(error, scratch, sizeof(scratch));
    message_ += " (";
    message_ += text != nullptr ? text : "";
    message_ += ")";
}

}  // namespace tyko::core::system
