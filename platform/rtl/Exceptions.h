// The exception classes of the runtime library and the printf-style Format helper that builds
// their messages. Every error the runtime raises derives from Exception.
#pragma once

#include <stdexcept>
#include <string>

namespace rtl {

// printf-style formatting into a std::string ("%s" takes a const char*).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Conversion errors: a bad date or time encoding, an Assign between unrelated classes.
class EConvertError : public Exception {
    using Exception::Exception;
};

// Index out of range in a list or collection: "List index out of bounds (%d)".
class EListError : public Exception {
    using Exception::Exception;
};

class EStreamError : public Exception {
    using Exception::Exception;
};

// A read that could not deliver every byte asked for: "Stream read error".
class EReadError : public EStreamError {
  public:
    EReadError() : EStreamError("Stream read error") {}
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
  public:
    EWriteError() : EStreamError("Stream write error") {}
    using EStreamError::EStreamError;
};

// A file that could not be created or opened; the message names the expanded file name and
// gives the system's text for the error.
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};

class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() : Exception("Out of memory") {}
};

[[noreturn]] void RaiseListIndexError(long long index);

}  // namespace rtl
