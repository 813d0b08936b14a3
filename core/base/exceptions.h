#pragma once
// The system's exception classes. Every failure is an exception; the boundaries that the
// server names (a request handler, a timer, the service host) catch them and report the text.

#include <stdexcept>
#include <string>

namespace kx {

// Root of every exception the system raises itself (the class library's base exception).
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Base class of the storage subsystem's own failures.
class EKXException : public Exception {
public:
  using Exception::Exception;
};

class EInvalidFileFormat : public EKXException {
public:
  EInvalidFileFormat() : EKXException("Invalid file format.") {}
  using EKXException::EKXException;
};

class EInvalidPassword : public EKXException {
public:
  EInvalidPassword() : EKXException("Invalid password.") {}
  using EKXException::EKXException;
};

// Raised by the stream ciphers when a framed stream is damaged.
class ECipherException : public Exception {
public:
  ECipherException() : Exception("Invalid file format.") {}
  using Exception::Exception;
};

// A precondition that the caller broke (the class library's assertion failure). The message
// gives the condition's text followed by the source file and line.
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

// Cancels an operation without showing a message. Boundaries swallow it silently.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

// A stream could not deliver or take the bytes that were asked for.
class EReadError : public Exception {
public:
  EReadError() : Exception("Stream read error") {}
  using Exception::Exception;
};

class EWriteError : public Exception {
public:
  EWriteError() : Exception("Stream write error") {}
  using Exception::Exception;
};

// A file could not be opened, created, flushed or renamed; carries the errno text.
class EFileError : public Exception {
public:
  using Exception::Exception;
};

// zlib failures, passed to the caller unchanged.
class ECompressionError : public Exception {
public:
  using Exception::Exception;
};

class EDecompressionError : public Exception {
public:
  using Exception::Exception;
};

// The class library's conversion errors: text that is not a number of the expected kind, or a
// value that does not fit the property it is read into.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A name that is not an element of the enumeration or set a property expects.
class EPropertyConvertError : public Exception {
public:
  using Exception::Exception;
};

// Throws the silent abort.
[[noreturn]] void Abort();

}  // namespace kx
