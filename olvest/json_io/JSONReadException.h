#pragma once

#include "olvest/json_io/JSONScanner.h"

#include "olvest/io/SerializationException.h"

#include "base/core/SmartPtr.h"

// The errors of reading JSON-like object text. Each names where in the text it was found: its
// message ends with " at line L, column C, offset O.".

namespace olvest::json_io {

using base::json_scanner::JSONScanner;

// A failure at one position of the text: what, then where.
class JSONReadException : public io::SerializationException
{
public:
    JSONReadException(const base::core::String& what, const JSONScanner::Location& location,
                      const base::core::Exception* cause = nullptr);
    JSONReadException* clone() const override { return new JSONReadException(*this); }

    const JSONScanner::Location& getLocation() const noexcept { return location_; }

    // what without its final full stop, " at ", the location and a full stop.
    static base::core::String locatedMessage(const base::core::String& what,
                                             const JSONScanner::Location& location);

private:
    JSONScanner::Location location_;
};

// A failure at one token; the message is what, the token's source text and its start.
class JSONTokenException : public JSONReadException
{
public:
    JSONTokenException(const char* what, const base::core::SmartPtr<JSONScanner::Token>& token,
                       const base::core::Exception* cause = nullptr);
    JSONTokenException* clone() const override { return new JSONTokenException(*this); }

    const base::core::SmartPtr<JSONScanner::Token>& getToken() const noexcept { return token_; }

protected:
    JSONTokenException(const base::core::String& message, const JSONScanner::Location& location,
                       const base::core::SmartPtr<JSONScanner::Token>& token,
                       const base::core::Exception* cause = nullptr);

private:
    base::core::SmartPtr<JSONScanner::Token> token_;
};

// "Unexpected <kind found> token with text "<text>" at <location>."; expectedKind is the name of
// the class of tokens that was expected there, empty where any value would have done.
class UnexpectedTokenException : public JSONTokenException
{
public:
    UnexpectedTokenException(const base::core::SmartPtr<JSONScanner::Token>& token,
                             const base::core::String& expectedKind);
    UnexpectedTokenException* clone() const override { return new UnexpectedTokenException(*this); }

    const base::core::String& getExpectedKind() const noexcept { return expectedKind_; }

private:
    base::core::String expectedKind_;
};

// A key other than the one required there, or an unknown key of a value envelope.
class UnexpectedIdentifierException : public JSONTokenException
{
public:
    explicit UnexpectedIdentifierException(const base::core::SmartPtr<JSONScanner::Token>& token)
        : JSONTokenException("Unexpected identifier", token)
    {
    }
    UnexpectedIdentifierException* clone() const override { return new UnexpectedIdentifierException(*this); }
};

// A type envelope that names no known type.
class UnknownTypeIdentifierException : public JSONTokenException
{
public:
    explicit UnknownTypeIdentifierException(const base::core::SmartPtr<JSONScanner::Token>& token)
        : JSONTokenException("Unknown type identifier", token)
    {
    }
    UnknownTypeIdentifierException* clone() const override
    {
        return new UnknownTypeIdentifierException(*this);
    }
};

// A list item that is neither an object, a reference nor null.
class InvalidItemFoundInObjectListException : public JSONTokenException
{
public:
    explicit InvalidItemFoundInObjectListException(const base::core::SmartPtr<JSONScanner::Token>& token)
        : JSONTokenException("Invalid item found in object list", token)
    {
    }
    InvalidItemFoundInObjectListException* clone() const override
    {
        return new InvalidItemFoundInObjectListException(*this);
    }
};

// The scanner could not make the next token; the scanner's error is the cause.
class ScannerException : public JSONReadException
{
public:
    explicit ScannerException(const JSONScanner::Exception& cause);
    ScannerException* clone() const override { return new ScannerException(*this); }
};

} // namespace olvest::json_io
