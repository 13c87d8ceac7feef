#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

// Root of the library's exceptions: a complete English message and an optional cause. Thrown by
// value, caught by reference. The cause is stored as the cause's clone when the exception is built
// and shared (not cloned again) by later copies. toString is the default object text, not the
// message.
class Exception : public Object
{
public:
    explicit Exception(const String& message, const Exception* cause = nullptr);
    Exception(const Exception& other) = default;
    Exception& operator=(const Exception& other) = default;
    ~Exception() override;

    // A heap copy of the most derived class, count 0.
    virtual Exception* clone() const = 0;
    virtual String getMessage() const;
    // The stored clone of the cause, or null.
    const SmartPtr<Exception>& getCause() const noexcept { return cause_; }

private:
    // Declared in this order so that the cause is released before the message.
    String message_;
    SmartPtr<Exception> cause_;
};

class IOException : public Exception
{
public:
    explicit IOException(const String& message, const Exception* cause = nullptr);
    IOException* clone() const override;
};

// The end of a stream: always "End of stream".
class EOSException : public IOException
{
public:
    EOSException();
    EOSException* clone() const override;
};

// A read found the connection closed by the peer; empty message.
class ConnectionClosedException : public IOException
{
public:
    ConnectionClosedException();
    ConnectionClosedException* clone() const override;
};

// Thrown with the complete message, "Could not load dynamic library with name " and the name in
// double quotes; dynamicLibraryMessage builds it.
class DynamicLibraryNotFoundException : public IOException
{
public:
    explicit DynamicLibraryNotFoundException(const String& message);
    DynamicLibraryNotFoundException* clone() const override;

    static String dynamicLibraryMessage(const String& name);
};

// "Invalid number: " + text.
class NumberFormatException : public Exception
{
public:
    explicit NumberFormatException(const String& text);
    NumberFormatException* clone() const override;
    const String& getText() const noexcept { return text_; }

private:
    String text_;
};

// "Invalid UUID: " + text.
class InvalidUUIDException : public Exception
{
public:
    explicit InvalidUUIDException(const String& text);
    InvalidUUIDException* clone() const override;
    const String& getText() const noexcept { return text_; }

private:
    String text_;
};

// Thrown with the complete message: "Could not spawn process: " + program + " Reason: " + the
// system's error text.
class ProcessException : public Exception
{
public:
    explicit ProcessException(const String& message);
    ProcessException* clone() const override;
};

// A failed assertion. Deliberately outside the family: it holds only the assertion report and
// passes handlers for Exception.
class AssertionFailedException
{
public:
    explicit AssertionFailedException(const String& report) : report_(report) {}
    const String& getReport() const noexcept { return report_; }
    const String& getMessage() const noexcept { return report_; }

private:
    String report_;
};

} // namespace base::core
