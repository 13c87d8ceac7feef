/*
 * Builds the messages of errors met while reading JSON-like text, so that each carries the place
 * it concerns. The token errors first put the token into words, then hand that message and the
 * token's start down to JSONReadException, where locatedMessage adds the position. A scanner's own
 * error is wrapped the same way, with its text in brackets and its location taken over.
 */
#include "olvest/json_io/JSONReadException.h"

#include "base/core/StringBuilder.h"

namespace olvest::json_io {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

String JSONReadException::locatedMessage(const String& what, const JSONScanner::Location& location)
{
    StringBuilder text;
    const std::int64_t length = what.length();
    // Only one full stop goes: "Bad value." becomes "Bad value at ...". The length is tested first
    // because an empty what has no last character to look at.
    text.appendString(length > 0 && what[length - 1] == '.' ? what.substring(0, length - 1) : what);
    text.append(" at ");
    text.appendString(location.toString());
    text.append(".");
    return text.toString();
}

JSONReadException::JSONReadException(const String& what, const JSONScanner::Location& location,
                                     const base::core::Exception* cause)
    : SerializationException(locatedMessage(what, location), cause), location_(location)
{
}

namespace {

// what and, when the token has text, the text: "Unexpected identifier clas".
String withText(const char* what, const JSONScanner::Token& token)
{
    StringBuilder text(what);
    const String source = token.getText();
    // Without this test a token with empty text would leave a second blank before "at".
    if (!source.isEmpty()) {
        text.append(" ");
        text.appendString(source);
    }
    return text.toString();
}

String unexpectedTokenText(const JSONScanner::Token& token)
{
    StringBuilder text("Unexpected ");
    text.appendString(token.getTypeName());
    text.append(" token with text \"");
    text.appendString(token.getText());
    text.append("\"");
    return text.toString();
}

} // namespace

// token must not be null: it is dereferenced for the message and the location before the base
// constructor runs.
JSONTokenException::JSONTokenException(const char* what, const SmartPtr<JSONScanner::Token>& token,
                                       const base::core::Exception* cause)
    : JSONTokenException(withText(what, *token), token->getStartLocation(), token, cause)
{
}

JSONTokenException::JSONTokenException(const String& message, const JSONScanner::Location& location,
                                       const SmartPtr<JSONScanner::Token>& token,
                                       const base::core::Exception* cause)
    : JSONReadException(message, location, cause), token_(token)
{
}

UnexpectedTokenException::UnexpectedTokenException(const SmartPtr<JSONScanner::Token>& token,
                                                   const String& expectedKind)
    : JSONTokenException(unexpectedTokenText(*token), token->getStartLocation(), token),
      expectedKind_(expectedKind)
{
}

namespace {

String scannerErrorText(const base::core::Exception& cause)
{
    StringBuilder text("Scanner error (");
    text.appendString(cause.getMessage());
    text.append(")");
    return text.toString();
}

} // namespace

ScannerException::ScannerException(const JSONScanner::Exception& cause)
    : JSONReadException(scannerErrorText(cause), cause.getLocation(), &cause)
{
}

} // namespace olvest::json_io
