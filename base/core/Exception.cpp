/*
 * Builds the exceptions' messages and copies them by their actual class. A constructor finishes
 * its message and hands it up to Exception, which keeps it together with a clone of the cause.
 * That clone comes from the virtual clone, which each concrete class overrides with its own copy
 * constructor.
 */
#include "base/core/Exception.h"

#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

String prefixed(const char* prefix, const String& text)
{
    StringBuilder message(prefix);
    message.appendString(text);
    return message.toString();
}

} // namespace

// The cause is cloned because the caller's object may be a local or a caught exception that ends
// before this one does.
Exception::Exception(const String& message, const Exception* cause)
    : message_(message), cause_(cause ? cause->clone() : nullptr)
{
}

Exception::~Exception() = default;

String Exception::getMessage() const
{
    return message_;
}

IOException::IOException(const String& message, const Exception* cause) : Exception(message, cause) {}

IOException* IOException::clone() const
{
    // A class without its own override would be cut down to its base when stored as a cause.
    return new IOException(*this);
}

EOSException::EOSException() : IOException("End of stream") {}

EOSException* EOSException::clone() const
{
    return new EOSException(*this);
}

ConnectionClosedException::ConnectionClosedException() : IOException(String()) {}

ConnectionClosedException* ConnectionClosedException::clone() const
{
    return new ConnectionClosedException(*this);
}

DynamicLibraryNotFoundException::DynamicLibraryNotFoundException(const String& message) : IOException(message)
{
}

DynamicLibraryNotFoundException* DynamicLibraryNotFoundException::clone() const
{
    return new DynamicLibraryNotFoundException(*this);
}

String DynamicLibraryNotFoundException::dynamicLibraryMessage(const String& name)
{
    StringBuilder message("Could not load dynamic library with name \"");
    message.appendString(name);
    message.appendChar('"');
    return message.toString();
}

// The base is built before text_, so the message has to come from the parameter.
NumberFormatException::NumberFormatException(const String& text)
    : Exception(prefixed("Invalid number: ", text)), text_(text)
{
}

NumberFormatException* NumberFormatException::clone() const
{
    return new NumberFormatException(*this);
}

InvalidUUIDException::InvalidUUIDException(const String& text)
    : Exception(prefixed("Invalid UUID: ", text)), text_(text)
{
}

InvalidUUIDException* InvalidUUIDException::clone() const
{
    return new InvalidUUIDException(*this);
}

ProcessException::ProcessException(const String& message) : Exception(message) {}

ProcessException* ProcessException::clone() const
{
    return new ProcessException(*this);
}

} // namespace base::core
