// Exceptions thrown by the library: a printf-style message of at most 255
// characters. ExceptionErrno adds the system's text for errno.
#pragma once

#include <cstdarg>
#include <string>

namespace tyko::core::system {

class Exception {
public:
    Exception() = default;
    explicit Exception(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual ~Exception() = default;

    const char* getMessageText() const { return message_.c_str(); }
    const std::string& getMessage() const { return message_; }

protected:
    void render(const char* format, va_list args);
    std::string message_;
};

class ExceptionErrno : public Exception {
public:
    explicit ExceptionErrno(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // errno as it was when the exception was made.
    int getErrno() const { return errno_; }

private:
    int errno_ = 0;
};

class ExceptionNotImplemented : public Exception {
public:
    ExceptionNotImplemented() { message_ = "NOT IMPLEMENTED"; }
};

}  // namespace tyko::core::system
