/*
 * Pulls an object graph out of a token stream, one step per call, with the caller deciding the
 * order. The caller asks for the type of the next value, then calls the begin or read method that
 * fits, and closes what it opened in reverse order. Nearly every token passes through expect,
 * which checks it, notes where values start and moves on. A stack of states guards the nesting,
 * and short look-aheads rewind the scanner when a value has to be read again from its opening
 * brace.
 */
#include "olvest/json_io/JSONStreamingObjectInput.h"

#include "olvest/io/TypeIdentifier.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <type_traits>

namespace olvest::json_io {

using base::core::SmartPtr;
using base::core::String;
using Kind = JSONScanner::Kind;

namespace {

// The kind is tested before the cast, so a token of another kind, such as a number, simply does
// not match.
bool hasValue(const JSONScanner::Token& token, const char* value)
{
    return token.getKind() == Kind::stringLiteral &&
           static_cast<const JSONScanner::StringLiteralToken&>(token).getValue().compareToUtf8(value) == 0;
}

// A mark of the scanner that the reader's look-ahead ends with reset or unmark, and that is dropped
// when a failure leaves the look-ahead.
class Mark
{
public:
    explicit Mark(JSONScanner& scanner) : scanner_(scanner) { scanner_.mark(); }
    // Runs on every way out of a look-ahead: after an exception, and after a return that called
    // neither reset nor unmark. The mark is then dropped and the scanner stays where it is.
    ~Mark()
    {
        if (open_)
            scanner_.unmark();
    }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

    // Goes back to the marked token and passes the type through, so that a caller can rewind and
    // return in one statement.
    const io::TypeIdentifier& reset(const io::TypeIdentifier& type)
    {
        // Cleared first, so that the destructor does not end the same mark again.
        open_ = false;
        scanner_.reset();
        return type;
    }
    void unmark()
    {
        open_ = false;
        scanner_.unmark();
    }

private:
    JSONScanner& scanner_;
    bool open_ = true;
};

// The kind of the value that a reference envelope's key announces, or null.
const io::TypeIdentifier* envelopeKind(const JSONScanner::Token& key)
{
    if (hasValue(key, "class"))
        return &io::ObjectTypeIdentifier::instance();
    if (hasValue(key, "object_ref"))
        return &io::ObjectReferenceTypeIdentifier::instance();
    if (hasValue(key, "ext_object_ref"))
        return &io::ExternalObjectReferenceTypeIdentifier::instance();
    return nullptr;
}

} // namespace

JSONStreamingObjectInput::JSONStreamingObjectInput(const SmartPtr<JSONScanner>& scanner) : scanner_(scanner)
{
    states_.reserve(32);
    itemFirst_.reserve(32);
    // This entry stays at the bottom: the end methods only pop objects, lists and maps, so
    // states_.back() can be read at any time.
    states_.push_back(State::topLevel);
}

void JSONStreamingObjectInput::close()
{
    scanner_->close();
}

// Each step to a new token goes through here, so a scanning failure reaches callers as a
// ScannerException wherever it occurs.
void JSONStreamingObjectInput::advance()
{
    try {
        scanner_->nextToken();
    } catch (const JSONScanner::Exception& error) {
        throw ScannerException(error);
    }
}

// Checks the current token, steps past it and returns it. A token of the wrong kind is not
// consumed. The returned pointer keeps the token alive after the scanner has moved on.
template <class T> SmartPtr<T> JSONStreamingObjectInput::expect()
{
    TokenPtr token = scanner_->getCurrentToken();
    if (!T::accepts(token->getKind()))
        throw UnexpectedTokenException(token, T::typeName());
    // Depends on the order in which Kind is declared: kinds from null onward count as values,
    // whose start is kept for error messages. It is noted before advance, so it is up to date even
    // if the next token fails to scan.
    if (token->getKind() >= Kind::null)
        lastValue_ = token->getStartLocation();
    advance();
    return SmartPtr<T>(static_cast<T*>(token.get()));
}

void JSONStreamingObjectInput::expectEndOfText()
{
    expect<JSONScanner::EOSToken>();
}

// The key is consumed before it is compared, and the error then carries the token itself.
void JSONStreamingObjectInput::expectKey(const char* key)
{
    SmartPtr<JSONScanner::StringLiteralToken> token = expect<JSONScanner::StringLiteralToken>();
    if (token->getValue().compareToUtf8(key) != 0)
        throw UnexpectedIdentifierException(token);
}

void JSONStreamingObjectInput::push(State state)
{
    // The topLevel entry is counted too, so exactly maxDepth levels may be open. With a limit of
    // 3, three open levels make a size of 4, and the fourth push fails.
    if (states_.size() > maxDepth) {
        base::core::StringBuilder what("Objects, lists and maps are nested deeper than ");
        what.appendInt(static_cast<std::int32_t>(maxDepth));
        what.append(" levels");
        throw JSONReadException(what.toString(), current().getStartLocation());
    }
    states_.push_back(state);
}

// Closes the innermost level only if it is of the kind the caller names; on a mismatch the stack
// is left unchanged.
void JSONStreamingObjectInput::pop(State state, const char* what)
{
    if (states_.back() != state)
        throw io::SerializationException(what);
    states_.pop_back();
}

// A digit first: the whole text is the id. Else the name is the text before the first "(" and the
// id the text from there to the last character, which is dropped (normally ")"); without "(" the
// text is the name. Either an id or a name is needed.
core::ClassReference JSONStreamingObjectInput::parseNameAndId(const TokenPtr& token) const
{
    const String& text = static_cast<const JSONScanner::StringLiteralToken&>(*token).getValue();
    core::ClassReference reference;
    try {
        // "12" gives id 12 and no name. "Person(12)" stops at position 6, so the name is "Person"
        // and the id is the text from 7 up to 9, "12".
        if (!text.isEmpty() && text[0] >= '0' && text[0] <= '9') {
            reference.classId = text.parseInt32();
        } else {
            std::int64_t open = 0;
            while (open < text.length() && text[open] != '(')
                ++open;
            if (open == text.length()) {
                reference.name = text;
            } else {
                reference.name = text.substring(0, open);
                reference.classId = text.substring(open + 1, text.length() - 1).parseInt32();
            }
        }
    } catch (const base::core::NumberFormatException& error) {
        throw JSONTokenException("Invalid name and id", token, &error);
    }
    // Id 0 means that no id was given: "0" is refused, while "Person(0)" passes because it has a
    // name.
    if (reference.classId == 0 && reference.name.isEmpty())
        throw JSONTokenException("Invalid name and id", token);
    return reference;
}

core::ClassReference JSONStreamingObjectInput::beginObject()
{
    // The depth is checked before any token of the object is consumed.
    push(State::inObject);
    expect<JSONScanner::OpenBraceToken>();
    expectKey("class");
    expect<JSONScanner::ColonToken>();
    // Kept so that the location can be restored below, after the keys that follow have moved it.
    TokenPtr classText = expect<JSONScanner::StringLiteralToken>();
    const core::ClassReference reference = parseNameAndId(classText);
    expect<JSONScanner::CommaToken>();
    // Object numbers follow from the order of the objects; the id written is not checked.
    if (hasValue(current(), "object_id")) {
        advance();
        expect<JSONScanner::ColonToken>();
        expect<JSONScanner::Int32LiteralToken>();
        expect<JSONScanner::CommaToken>();
    }
    expectKey("data");
    expect<JSONScanner::ColonToken>();
    // Two braces are now open, the envelope's and that of "data"; endObject closes both.
    expect<JSONScanner::OpenBraceToken>();
    currentClass_ = reference;
    // An error the model raises about the class, such as an unknown name, should point at the
    // class text and not at the "data" key.
    lastValue_ = classText->getStartLocation();
    return reference;
}

void JSONStreamingObjectInput::endObject()
{
    pop(State::inObject, "No object is open.");
    // The first brace ends "data", the second the envelope.
    expect<JSONScanner::CloseBraceToken>();
    expect<JSONScanner::CloseBraceToken>();
    // The object's own state is gone, so the top is now whatever encloses it. In a map the comma
    // is taken here and the end flag is worked out anew; after {"a": {...}, "b": ...} has given
    // its first entry, the flag is false. In a list the comma is left for nextListItemType, and
    // after a property for endProperty.
    if (states_.back() == State::inMap) {
        if (currentIs(Kind::comma))
            advance();
        atEndOfMap_ = currentIs(Kind::closeBrace);
    }
}

bool JSONStreamingObjectInput::isEndOfObject()
{
    // Only looks; the brace is left for endObject.
    return currentIs(Kind::closeBrace);
}

core::PropertyHeader JSONStreamingObjectInput::readPropertyHeader()
{
    TokenPtr key = expect<JSONScanner::StringLiteralToken>();
    expect<JSONScanner::ColonToken>();
    // Property keys take the same forms as class texts, so "age(7)" gives the name "age" and the
    // id 7.
    const core::ClassReference reference = parseNameAndId(key);
    lastValue_ = key->getStartLocation();
    return {reference.name, reference.classId};
}

void JSONStreamingObjectInput::endProperty()
{
    // The comma is optional: a missing one is no error, and one before the closing brace is
    // accepted.
    if (currentIs(Kind::comma))
        advance();
}

const io::TypeIdentifier& JSONStreamingObjectInput::nextValueType()
{
    // Call this once per value, because what it consumes depends on the kind. Plain values and
    // lists stay unread, objects and references are rewound to their brace, but a null and the
    // head of a "type" envelope are used up, so a second call would judge a different token.
    Mark mark(*scanner_);
    TokenPtr token = scanner_->getCurrentToken();
    switch (token->getKind()) {
    case Kind::openBrace: {
        advance();
        TokenPtr key = expect<JSONScanner::StringLiteralToken>();
        // Rewound because beginObject and the reference readers expect the envelope from its
        // opening brace.
        if (const io::TypeIdentifier* kind = envelopeKind(*key))
            return mark.reset(*kind);
        if (!hasValue(*key, "type"))
            throw UnexpectedIdentifierException(key);
        expect<JSONScanner::ColonToken>();
        SmartPtr<JSONScanner::StringLiteralToken> typeName = expect<JSONScanner::StringLiteralToken>();
        const io::TypeIdentifier* type = io::TypeIdentifier::forName(typeName->getValue());
        if (!type)
            throw UnknownTypeIdentifierException(typeName);
        expect<JSONScanner::CommaToken>();
        expectKey("data");
        expect<JSONScanner::ColonToken>();
        // The mark is dropped without going back, so the reader stands at the value after "data",
        // for instance at the "[" of an array. The method that reads that value also takes the
        // envelope's closing brace.
        return *type;
    }
    case Kind::openSquareBracket:
        // A bare bracket means a list of objects; arrays of plain values are read from a "type"
        // envelope.
        return io::ObjectListTypeIdentifier::instance();
    case Kind::booleanLiteral:
        return io::BoolTypeIdentifier::instance();
    case Kind::byteLiteral:
        return io::ByteTypeIdentifier::instance();
    case Kind::int16Literal:
        return io::Int16TypeIdentifier::instance();
    case Kind::int32Literal:
        return io::Int32TypeIdentifier::instance();
    case Kind::int64Literal:
        return io::Int64TypeIdentifier::instance();
    case Kind::realLiteral:
        return io::DoubleTypeIdentifier::instance();
    case Kind::stringLiteral:
        // UUIDs too: the string kind reads them.
        return io::StringTypeIdentifier::instance();
    case Kind::null:
        // The type alone says everything about a null, so its token is consumed here.
        advance();
        return io::NullObjectTypeIdentifier::instance();
    default:
        throw UnexpectedTokenException(token, String());
    }
}

void JSONStreamingObjectInput::beginList()
{
    expect<JSONScanner::OpenSquareBracketToken>();
    // push may throw at the depth limit, so it precedes the flag; itemFirst_ then keeps one entry
    // per open list.
    push(State::inList);
    itemFirst_.push_back(true);
}

bool JSONStreamingObjectInput::isEndOfList()
{
    return currentIs(Kind::closeSquareBracket);
}

// Commas are required between items; a comma after the last one announces an item that is not
// there.
const io::TypeIdentifier& JSONStreamingObjectInput::nextListItemType()
{
    if (itemFirst_.empty())
        throw io::SerializationException("No list is open.");
    // In [a, b] the first call clears the flag and wants no comma, and the second call must find
    // one. Nested lists have flags of their own, so an inner list does not disturb the outer one.
    if (itemFirst_.back())
        itemFirst_.back() = false;
    else
        expect<JSONScanner::CommaToken>();
    switch (current().getKind()) {
    case Kind::openBrace: {
        // The same look-ahead as in nextValueType, except that a "type" envelope is not accepted
        // as an item.
        Mark mark(*scanner_);
        advance();
        TokenPtr key = expect<JSONScanner::StringLiteralToken>();
        if (const io::TypeIdentifier* kind = envelopeKind(*key))
            return mark.reset(*kind);
        mark.unmark();
        break;
    }
    case Kind::stringLiteral:
        // Read as a reference, which then wants its envelope.
        return io::ObjectReferenceTypeIdentifier::instance();
    case Kind::null:
        advance();
        return io::NullObjectTypeIdentifier::instance();
    default:
        break;
    }
    // Reached by numbers, booleans, nested lists and braces with another first key: items are
    // objects, references or null.
    throw InvalidItemFoundInObjectListException(scanner_->getCurrentToken());
}

void JSONStreamingObjectInput::endList()
{
    if (itemFirst_.empty())
        throw io::SerializationException("No list is open.");
    expect<JSONScanner::CloseSquareBracketToken>();
    pop(State::inList, "No list is open.");
    // Removed only after pop has confirmed that the innermost open level is a list; otherwise an
    // outer list could lose its flag while an object inside it is still open.
    itemFirst_.pop_back();
}

std::int8_t JSONStreamingObjectInput::readByte()
{
    // As in the readers below, the token class decides which literals are let through, and any
    // other token raises an error before a conversion is tried.
    return expect<JSONScanner::ByteLiteralToken>()->asByte();
}
std::int16_t JSONStreamingObjectInput::readInt16()
{
    return expect<JSONScanner::Int16LiteralToken>()->asInt16();
}
std::int32_t JSONStreamingObjectInput::readInt32()
{
    return expect<JSONScanner::Int32LiteralToken>()->asInt32();
}
std::int64_t JSONStreamingObjectInput::readInt64()
{
    return expect<JSONScanner::Int64LiteralToken>()->asInt64();
}
bool JSONStreamingObjectInput::readBool()
{
    return expect<JSONScanner::BooleanLiteralToken>()->getValue();
}
float JSONStreamingObjectInput::readFloat()
{
    return expect<JSONScanner::RealLiteralToken>()->asFloat();
}
double JSONStreamingObjectInput::readDouble()
{
    return expect<JSONScanner::RealLiteralToken>()->asDouble();
}
String JSONStreamingObjectInput::readString()
{
    return expect<JSONScanner::StringLiteralToken>()->getValue();
}

// Starts at the envelope's opening brace, to which the type look-ahead has returned.
std::int32_t JSONStreamingObjectInput::readObjectReference()
{
    expect<JSONScanner::OpenBraceToken>();
    expectKey("object_ref");
    expect<JSONScanner::ColonToken>();
    const std::int32_t number = expect<JSONScanner::Int32LiteralToken>()->asInt32();
    expect<JSONScanner::CloseBraceToken>();
    return number;
}

String JSONStreamingObjectInput::readExternalReference()
{
    expect<JSONScanner::OpenBraceToken>();
    expectKey("ext_object_ref");
    expect<JSONScanner::ColonToken>();
    String reference = readString();
    expect<JSONScanner::CloseBraceToken>();
    return reference;
}

base::core::UUID JSONStreamingObjectInput::readUUID()
{
    // Read outside the try block, so that the handler can still quote the text.
    const String text = readString();
    try {
        return base::core::UUID::parse(text);
    } catch (const base::core::InvalidUUIDException&) {
        throw io::InvalidUUIDException(text);
    }
}

// The envelope's head has been read by nextValueType; here the elements, "]" and the envelope's
// "}". Commas between elements are optional.
template <class T, class Element> std::vector<Element> JSONStreamingObjectInput::readArray()
{
    expect<JSONScanner::OpenSquareBracketToken>();
    std::vector<Element> values;
    // Both [1 2] and [1, 2,] read as two elements. If the text ends early, expect fails on the end
    // token, so the loop cannot run on.
    while (!currentIs(Kind::closeSquareBracket)) {
        SmartPtr<T> token = expect<T>();
        // The floating-point arrays share one token class, so the element type chooses the
        // conversion.
        if constexpr (std::is_same_v<T, JSONScanner::NumericLiteralToken>) {
            if constexpr (std::is_same_v<Element, float>)
                values.push_back(token->asFloat());
            else
                values.push_back(token->asDouble());
        } else if constexpr (std::is_same_v<T, JSONScanner::StringLiteralToken> ||
                             std::is_same_v<T, JSONScanner::BooleanLiteralToken>) {
            values.push_back(token->getValue());
        } else {
            // Whole numbers of each width arrive as 64 bits and are cut down to Element. T and
            // Element therefore have to match in width, since a wider token class would lose high
            // bits without an error.
            values.push_back(static_cast<Element>(token->asInt64()));
        }
        if (currentIs(Kind::comma))
            advance();
    }
    expect<JSONScanner::CloseSquareBracketToken>();
    expect<JSONScanner::CloseBraceToken>();
    return values;
}

std::vector<std::int8_t> JSONStreamingObjectInput::readByteArray()
{
    return readArray<JSONScanner::ByteLiteralToken, std::int8_t>();
}
std::vector<std::int16_t> JSONStreamingObjectInput::readInt16Array()
{
    return readArray<JSONScanner::Int16LiteralToken, std::int16_t>();
}
std::vector<std::int32_t> JSONStreamingObjectInput::readInt32Array()
{
    return readArray<JSONScanner::Int32LiteralToken, std::int32_t>();
}
std::vector<std::int64_t> JSONStreamingObjectInput::readInt64Array()
{
    return readArray<JSONScanner::Int64LiteralToken, std::int64_t>();
}
std::vector<float> JSONStreamingObjectInput::readFloatArray()
{
    return readArray<JSONScanner::NumericLiteralToken, float>();
}
std::vector<double> JSONStreamingObjectInput::readDoubleArray()
{
    return readArray<JSONScanner::NumericLiteralToken, double>();
}
std::vector<String> JSONStreamingObjectInput::readStringArray()
{
    return readArray<JSONScanner::StringLiteralToken, String>();
}
std::vector<bool> JSONStreamingObjectInput::readBoolArray()
{
    return readArray<JSONScanner::BooleanLiteralToken, bool>();
}

// The map envelope's head has been read by nextValueType; the entries are objects, whose endObject
// takes the comma after them.
void JSONStreamingObjectInput::beginMap()
{
    expect<JSONScanner::OpenBraceToken>();
    // One flag serves nested maps too: an inner map overwrites it, but the endObject of the entry
    // around that map sets it again for the outer one. Set here, it lets an empty map be seen as
    // ended at once.
    atEndOfMap_ = currentIs(Kind::closeBrace);
    push(State::inMap);
}

// Leaves the reader at the entry's value. That object has to be finished with endObject before the
// next key is read, or the comma between the entries would still be in the way.
String JSONStreamingObjectInput::readMapKey()
{
    String key = readString();
    expect<JSONScanner::ColonToken>();
    return key;
}

void JSONStreamingObjectInput::endMap()
{
    // Checked before the braces are taken, so a call with no map open consumes nothing.
    pop(State::inMap, "No map is open.");
    expect<JSONScanner::CloseBraceToken>();
    // Closes the "type" envelope whose head nextValueType consumed.
    expect<JSONScanner::CloseBraceToken>();
}

} // namespace olvest::json_io
