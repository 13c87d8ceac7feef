/*
 * Splits a stream of code points into JSON tokens, each with its location, always one character
 * ahead: current_ is the first character not yet taken, and scanToken chooses the kind of token by
 * it. nextToken publishes the result in currentToken_ and, while a mark is held, also in
 * tokenBuffer_, from which reset replays. A current_ of 0 means either the end of the input or a
 * NUL in the text, and ended_ tells the two apart. source_, value_ and number_ are scratch buffers
 * shared by successive tokens, so each scan must empty them before use. Strings from a String's
 * stream are copied straight from its memory through text_; other input goes character by
 * character.
 */
#include "olvest/json_io/JSONScanner.h"

#include "base/core/StringBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace base::json_scanner {

using core::SmartPtr;
using core::String;
using core::StringBuilder;

namespace {

bool isDigit(std::uint32_t c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isLetter(std::uint32_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A dot or a digit can continue a name but not begin one, since scanToken enters scanName only on
// a letter or an underscore: a.b1 is one name, while .b is an error.
bool isNameCharacter(std::uint32_t c) noexcept
{
    return isLetter(c) || isDigit(c) || c == '_' || c == '.';
}

bool isHighSurrogate(std::uint32_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The type names, made once and shared by every token.
#define BASE_JSON_NAME(function, text)                                                                       \
    String function()                                                                                        \
    {                                                                                                        \
        static const String name(text);                                                                      \
        return name;                                                                                         \
    }

} // namespace

String JSONScanner::Location::toString() const
{
    StringBuilder text("line ");
    text.appendInt(line_);
    text.append(", column ");
    text.appendInt(column_);
    text.append(", offset ");
    text.appendInt(offset_);
    return text.toString();
}

BASE_JSON_NAME(JSONScanner::OpenBraceToken::typeName, "'{'")
BASE_JSON_NAME(JSONScanner::CloseBraceToken::typeName, "'}'")
BASE_JSON_NAME(JSONScanner::OpenSquareBracketToken::typeName, "'['")
BASE_JSON_NAME(JSONScanner::CloseSquareBracketToken::typeName, "']'")
BASE_JSON_NAME(JSONScanner::ColonToken::typeName, "':'")
BASE_JSON_NAME(JSONScanner::CommaToken::typeName, "','")
BASE_JSON_NAME(JSONScanner::EOSToken::typeName, "end of stream")
BASE_JSON_NAME(JSONScanner::NullToken::typeName, "null")
BASE_JSON_NAME(JSONScanner::BooleanLiteralToken::typeName, "boolean literal")
BASE_JSON_NAME(JSONScanner::StringLiteralToken::typeName, "string literal")
BASE_JSON_NAME(JSONScanner::NumericLiteralToken::typeName, "numeric literal")
BASE_JSON_NAME(JSONScanner::RealLiteralToken::typeName, "real literal")
BASE_JSON_NAME(JSONScanner::IntegerLiteralToken::typeName, "integer literal")
BASE_JSON_NAME(JSONScanner::Int64LiteralToken::typeName, "int64 literal")
BASE_JSON_NAME(JSONScanner::Int32LiteralToken::typeName, "int32 literal")
BASE_JSON_NAME(JSONScanner::Int16LiteralToken::typeName, "int16 literal")
BASE_JSON_NAME(JSONScanner::ByteLiteralToken::typeName, "byte literal")
BASE_JSON_NAME(trueText, "true")
BASE_JSON_NAME(falseText, "false")

#undef BASE_JSON_NAME

String JSONScanner::SingleCharToken::getText() const
{
    // The number of the kind is the index, so these texts must stay in the order of the Kind
    // enumerators.
    static const String texts[] = {"{", "}", "[", "]", ":", ",", ""};
    return texts[static_cast<int>(getKind())];
}

String JSONScanner::SingleCharToken::getTypeName() const
{
    switch (getKind()) {
    case Kind::openBrace:
        return OpenBraceToken::typeName();
    case Kind::closeBrace:
        return CloseBraceToken::typeName();
    case Kind::openSquareBracket:
        return OpenSquareBracketToken::typeName();
    case Kind::closeSquareBracket:
        return CloseSquareBracketToken::typeName();
    case Kind::colon:
        return ColonToken::typeName();
    case Kind::comma:
        return CommaToken::typeName();
    default:
        return EOSToken::typeName();
    }
}

String JSONScanner::NullToken::getText() const
{
    return typeName();
}

String JSONScanner::BooleanLiteralToken::getText() const
{
    return value_ ? trueText() : falseText();
}

namespace {

String decimal(std::int64_t value)
{
    StringBuilder text;
    text.appendInt64(value);
    return text.toString();
}

} // namespace

JSONScanner::IntegerLiteralToken::IntegerLiteralToken(Kind kind, std::int64_t value, const Location& start,
                                                      const Location& end)
    : NumericLiteralToken(kind, start, end), value_(value)
{
}

String JSONScanner::IntegerLiteralToken::getText() const
{
    // The text is made from the value, not kept from the source: 007 gives "7" and -0 gives "0".
    return decimal(value_);
}

String JSONScanner::StringLiteralToken::getText() const
{
    // quoted_ marks a string whose source is exactly its value between quotation marks, so no
    // second copy needs to be held. Bare names and strings with escapes keep their source in
    // text_.
    if (!quoted_)
        return text_;
    StringBuilder text;
    text.appendChar('"');
    text.appendString(value_);
    text.appendChar('"');
    return text.toString();
}

String JSONScanner::IntegerLiteralToken::getTypeName() const
{
    switch (getKind()) {
    case Kind::byteLiteral:
        return ByteLiteralToken::typeName();
    case Kind::int16Literal:
        return Int16LiteralToken::typeName();
    case Kind::int32Literal:
        return Int32LiteralToken::typeName();
    default:
        return Int64LiteralToken::typeName();
    }
}

// Picks the narrowest type that holds the value, so the tests must run from narrow to wide: 127 is
// a byte, 128 and -129 are int16, 32768 is int32 and 2147483648 is int64.
JSONScanner::Kind JSONScanner::IntegerLiteralToken::kindOf(std::int64_t value) noexcept
{
    if (value >= -128 && value <= 127)
        return Kind::byteLiteral;
    if (value >= -32768 && value <= 32767)
        return Kind::int16Literal;
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max())
        return Kind::int32Literal;
    return Kind::int64Literal;
}

namespace {

String positionMessage(const char* what, const String& subject, const char* middle, std::int32_t first,
                       const char* between, std::int32_t second)
{
    StringBuilder text(what);
    text.appendString(subject);
    text.append(middle);
    text.appendInt(first);
    text.append(between);
    text.appendInt(second);
    return text.toString();
}

// Binding to a const reference lets the address of a temporary be passed on. The pointer holds
// only until the end of the full expression that made the temporary, here the call of the base
// constructor.
const core::Exception* asCause(const core::Exception& cause)
{
    return &cause;
}

String characterText(std::uint32_t character)
{
    if (character == 0)
        return String("NUL");
    StringBuilder text;
    text.appendChar(character);
    return text.toString();
}

} // namespace

JSONScanner::UnknownEscapeCharacterException::UnknownEscapeCharacterException(std::uint32_t character,
                                                                              const Location& location)
    : Exception(positionMessage("Unknown escape character in string literal", String(), " at ",
                                location.getOffset(), " line ", location.getLine()),
                location),
      character_(character)
{
}

JSONScanner::UnrecognizedTokenException::UnrecognizedTokenException(std::uint32_t character,
                                                                    const Location& location)
    : Exception(positionMessage("Unrecognized token ", characterText(character), " at ", location.getLine(),
                                " offset ", location.getOffset()),
                location),
      character_(character)
{
}

JSONScanner::UnterminatedStringException::UnterminatedStringException(const Location& location)
    : Exception(positionMessage("Unterminated string", String(), " on line ", location.getLine(), " offset ",
                                location.getOffset()),
                location)
{
}

JSONScanner::InvalidUnicodeEscapeException::InvalidUnicodeEscapeException(const String& digits,
                                                                          const Location& location)
    : Exception(positionMessage("Invalid escape \\u", digits, " in string literal at ", location.getOffset(),
                                " line ", location.getLine()),
                location, asCause(core::NumberFormatException(digits)))
{
}

// input must not be null. The first token is scanned here, so currentToken_ is set once
// construction succeeds, but a scanning error in that token leaves through the constructor. text_
// is null for any stream that is not a StringInputStream, which turns off both in-place paths.
JSONScanner::JSONScanner(const SmartPtr<core::InputStream>& input)
    : input_(input), text_(dynamic_cast<core::StringInputStream*>(input.get()))
{
    tokenBuffer_.reserve(16);
    marks_.reserve(4);
    try {
        // Empty input is no error: it ends at once, and the first token is then the end of stream.
        current_ = input_->readCharacter();
    } catch (const core::EOSException&) {
        current_ = 0;
        ended_ = true;
    }
    nextToken();
}

void JSONScanner::close()
{
    input_->close();
}

// The position moves past the character left behind, also when the input has ended: the end of
// the text stands after its last character.
void JSONScanner::advance()
{
    // At the end further calls change nothing. A NUL in the text also stops the scanner here, so
    // it is never stepped over and every later scan meets it again.
    if (current_ == 0)
        return;
    ++offset_;
    if (current_ == '\n') {
        ++line_;
        column_ = 1;
    } else if (current_ == '\t') {
        // Tab stops stand at columns 1, 5, 9 and so on: a tab in column 1 or in column 4 leads to
        // column 5, one in column 5 to column 9.
        column_ += 4 - (column_ - 1) % 4;
    } else {
        ++column_;
    }
    try {
        current_ = input_->readCharacter();
    } catch (const core::EOSException&) {
        current_ = 0;
        ended_ = true;
    }
}

void JSONScanner::nextToken()
{
    // Tokens left over from a reset come first, since their characters are gone from the stream.
    // The sum is compared, rather than size() - 1, because the buffer may be empty and the
    // unsigned difference would wrap.
    if (position_ + 1 < tokenBuffer_.size()) {
        currentToken_ = tokenBuffer_[++position_];
        return;
    }
    // A scanning error leaves the previous token current.
    currentToken_ = scanToken();
    // With a mark held the token must stay for a later reset. Without one the buffer has been
    // replayed to its end and can go. Example: mark at A, read B and C, reset; the next two calls
    // give B and C from the buffer, and the third scans D and clears it.
    if (!marks_.empty()) {
        tokenBuffer_.push_back(currentToken_);
        position_ = static_cast<std::uint32_t>(tokenBuffer_.size() - 1);
    } else {
        tokenBuffer_.clear();
        position_ = 0;
    }
}

// Marks are indexes into the buffer and form a stack, so they nest, and each must be ended by one
// reset or unmark, the innermost first.
void JSONScanner::mark()
{
    // The buffer is either empty or holds the current token at position_, so this asks whether it
    // is in use. If not, the current token becomes its first entry, for reset to come back to.
    if (position_ < tokenBuffer_.size()) {
        marks_.push_back(position_);
    } else {
        tokenBuffer_.push_back(currentToken_);
        position_ = 0;
        marks_.push_back(0);
    }
}

// Needs a mark, and uses it up: to go back to the same token again, mark must be called again. The
// buffer stays even when this was the last mark, as nextToken still has to replay it.
void JSONScanner::reset()
{
    position_ = marks_.back();
    marks_.pop_back();
    currentToken_ = tokenBuffer_[position_];
}

// Gives up the innermost mark and stays at the current token; a mark must exist.
void JSONScanner::unmark()
{
    marks_.pop_back();
    // After an earlier reset there may be tokens still to replay, as at position 0 of three. The
    // buffer is dropped only when the current token is its last; otherwise nextToken clears it
    // later.
    if (marks_.empty() && position_ + 1 == tokenBuffer_.size()) {
        tokenBuffer_.clear();
        position_ = 0;
    }
}

SmartPtr<JSONScanner::Token> JSONScanner::scanToken()
{
    // Only these four count as blanks; any other space character ends in
    // UnrecognizedTokenException.
    while (current_ == ' ' || current_ == '\t' || current_ == '\n' || current_ == '\r')
        advance();
    const Location start = getLocation();
    if (current_ == 0) {
        // A NUL inside the text does not end it quietly.
        if (!ended_)
            throw UnrecognizedTokenException(0, start);
        // Nothing is consumed, so asking again after the end gives another end token.
        return SmartPtr<Token>(new EOSToken(start));
    }
    if (current_ == '"')
        return scanString();
    // A number cannot start with a plus sign or a dot: both fall through to the default case
    // below.
    if (current_ == '-' || isDigit(current_))
        return scanNumber();
    if (isLetter(current_) || current_ == '_') {
        // Only scanNumber needs the name itself; here the out parameter is dropped.
        String name;
        return scanName(start, name);
    }
    Token* token;
    switch (current_) {
    case ',':
        token = new CommaToken(start);
        break;
    case ':':
        token = new ColonToken(start);
        break;
    case '[':
        token = new OpenSquareBracketToken(start);
        break;
    case ']':
        token = new CloseSquareBracketToken(start);
        break;
    case '{':
        token = new OpenBraceToken(start);
        break;
    case '}':
        token = new CloseBraceToken(start);
        break;
    default:
        // Thrown before the character is taken, so another attempt fails at the same place.
        throw UnrecognizedTokenException(current_, getLocation());
    }
    // The token gets its owner before advance, which reads from the stream and may throw.
    SmartPtr<Token> result(token);
    advance();
    return result;
}

// The words null, true, false, NaN and Infinity are their own tokens; any other name is a string.
SmartPtr<JSONScanner::Token> JSONScanner::scanName(const Location& start, String& name)
{
    // name is set only for words other than null, true and false; for those three it stays as the
    // caller passed it.
    source_.clear();
    while (isNameCharacter(current_)) {
        source_.push_back(current_);
        advance();
    }
    const Location end = getLocation();
    // The sizes are compared first, which keeps equal from running past a shorter source_. The
    // match covers the whole word and minds case, so nullable and NULL are ordinary names.
    const auto is = [&](std::string_view word) {
        return source_.size() == word.size() && std::equal(word.begin(), word.end(), source_.begin());
    };
    if (is("null"))
        return SmartPtr<Token>(new NullToken(start, end));
    if (is("true"))
        return SmartPtr<Token>(new BooleanLiteralToken(true, start, end));
    if (is("false"))
        return SmartPtr<Token>(new BooleanLiteralToken(false, start, end));
    StringBuilder text;
    text.appendCodePoints(source_.data(), static_cast<std::int64_t>(source_.size()));
    name = text.toString();
    if (is("NaN"))
        return SmartPtr<Token>(
            new RealLiteralToken(std::numeric_limits<double>::quiet_NaN(), name, start, end));
    if (is("Infinity"))
        return SmartPtr<Token>(
            new RealLiteralToken(std::numeric_limits<double>::infinity(), name, start, end));
    // The name serves as both value and source, which is why getText shows it without quotation
    // marks.
    return SmartPtr<Token>(new StringLiteralToken(name, name, start, end));
}

// May add nothing; scanNumber relies on that to recognise a sign without digits.
void JSONScanner::appendDigits()
{
    while (isDigit(current_)) {
        number_.push_back(static_cast<char>(current_));
        advance();
    }
}

SmartPtr<JSONScanner::Token> JSONScanner::scanNumber()
{
    const Location start = getLocation();
    // The caller has checked that this is a minus sign or a digit, so the cast to char loses
    // nothing.
    number_.assign(1, static_cast<char>(current_));
    advance();
    appendDigits();
    if (number_ == "-") {
        // No digit follows the sign: only -Infinity is a number then.
        if (current_ == 'I') {
            String name;
            // The name begins at I, but start is that of the sign. Any other name, such as -Info,
            // has been consumed by the time the error is thrown, and the error points at the sign.
            scanName(start, name);
            if (name.compareToUtf8("Infinity") == 0)
                return SmartPtr<Token>(new RealLiteralToken(-std::numeric_limits<double>::infinity(),
                                                            "-Infinity", start, getLocation()));
        }
        throw UnrecognizedTokenException('-', start);
    }

    // The spelling decides the type, not the value: 1.0 and 1e2 are reals although both are whole.
    bool real = false;
    if (current_ == '.') {
        real = true;
        number_.push_back('.');
        advance();
        appendDigits();
    }
    if (current_ == 'e' || current_ == 'E') {
        real = true;
        number_.push_back(static_cast<char>(current_));
        advance();
        if (current_ == '+' || current_ == '-') {
            number_.push_back(static_cast<char>(current_));
            advance();
        }
        appendDigits();
    }

    const Location end = getLocation();
    const char* const first = number_.data();
    const char* const last = first + number_.size();
    if (!real) {
        std::int64_t value = 0;
        // Fails when the digits exceed 64 bits: 9223372036854775807 is still an int64, while
        // 9223372036854775808 falls through to the real below.
        if (std::from_chars(first, last, value).ec == std::errc()) {
            switch (IntegerLiteralToken::kindOf(value)) {
            case Kind::byteLiteral:
                return SmartPtr<Token>(new ByteLiteralToken(value, start, end));
            case Kind::int16Literal:
                return SmartPtr<Token>(new Int16LiteralToken(value, start, end));
            case Kind::int32Literal:
                return SmartPtr<Token>(new Int32LiteralToken(value, start, end));
            default:
                return SmartPtr<Token>(new Int64LiteralToken(value, start, end));
            }
        }
        // Beyond 64 bits: kept as the nearest real, as JSON readers do.
    }
    const String source(number_.c_str());
    double value = 0.0;
    // When the result is out of range, from_chars reports an error and leaves value untouched, so
    // the number has to be parsed again.
    if (std::from_chars(first, last, value).ec != std::errc())
        value = source.parseDouble(); // overflows to an infinity, underflows to zero
    return SmartPtr<Token>(new RealLiteralToken(value, source, start, end));
}

// The four characters after \u, each a hexadecimal digit (no blanks or signs); they are added to
// the source text.
std::uint32_t JSONScanner::readHexEscape()
{
    std::uint32_t value = 0;
    // A wrong digit does not stop the loop: all four characters are read, so that the error can
    // show them together, as in 12G4, with the position of the first.
    bool valid = true;
    // source_ already holds the string up to this escape, so the digits are found again by index;
    // a pointer could be left dangling when push_back grows the vector.
    const std::size_t first = source_.size();
    const Location digitsStart = getLocation();
    for (int i = 0; i < 4; ++i) {
        if (current_ == 0)
            throw UnterminatedStringException(getLocation());
        const std::uint32_t c = current_;
        // For 00e9 the value goes 0, 0, 14, 14 * 16 + 9 = 233.
        if (isDigit(c))
            value = value * 16 + (c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + (c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + (c - 'A' + 10);
        else
            valid = false;
        source_.push_back(c);
        advance();
    }
    if (!valid) {
        StringBuilder digits;
        digits.appendCodePoints(source_.data() + first, 4);
        throw InvalidUnicodeEscapeException(digits.toString(), digitsStart);
    }
    return value;
}

// The current character and the plain characters after it (none a quotation mark, a backslash, a
// NUL, a line feed or a tab: each moves the position by one column) go to the value, and to the
// source once it differs from the value; from a String's stream at once, as one run in place.
void JSONScanner::takePlainRun()
{
    // left becomes the number of code points after current_, which has itself been read already,
    // so next[0] is the character that follows it.
    std::int64_t left = 0;
    const std::uint32_t* const next = text_ ? text_->codePointsInPlace(left) : nullptr;
    if (!next) {
        // An empty source_ means that no escape has come yet and the value still equals the
        // source; from the first escape on both must grow together.
        if (!source_.empty())
            source_.push_back(current_);
        value_.push_back(current_);
        advance();
        return;
    }
    std::int64_t run = 0;
    while (run < left && next[run] != '"' && next[run] != '\\' && next[run] != 0 && next[run] != '\n' &&
           next[run] != '\t')
        ++run;
    const auto append = [&](std::vector<std::uint32_t>& to) {
        to.push_back(current_);
        to.insert(to.end(), next, next + run);
    };
    if (!source_.empty())
        append(source_);
    append(value_);
    // One more than run, for current_ itself. With a current and bc" following, run is 2 and the
    // position moves by 3.
    offset_ += static_cast<std::int32_t>(run + 1);
    column_ += static_cast<std::int32_t>(run + 1);
    if (run < left) {
        // The character that stopped the run becomes current_, so it must be skipped in the stream
        // too, or it would be read twice. At the end of the text there is none, and only the run
        // is skipped.
        current_ = next[run];
        text_->skipCodePoints(run + 1);
    } else {
        text_->skipCodePoints(run);
        current_ = 0;
        ended_ = true;
    }
}

namespace {

// A String of count code points copied from codePoints: one allocation and one copy.
String stringOf(const std::uint32_t* codePoints, std::int64_t count)
{
    String text;
    if (count == 0)
        return text;
    // One place more than count, for the closing 0.
    core::StringData* data = core::StringData::create(static_cast<std::int32_t>(count + 1));
    std::copy(codePoints, codePoints + count, data->codePoints);
    data->codePoints[count] = 0;
    text.assign(data);
    return text;
}

// Returns 0 for u and for any unknown letter, which is unambiguous because no escape listed here
// decodes to NUL. The switch in scanString decodes the same letters; the two must agree, or a
// string's value would depend on the kind of stream it came from.
std::uint32_t simpleEscape(std::uint32_t escape) noexcept
{
    switch (escape) {
    case '"':
    case '/':
    case '\\':
        return escape;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    default:
        return 0;
    }
}

} // namespace

// A whole string of a String's stream, read in place with one copy for the value (and one for the
// source where it has escapes): the strings of object data inside a request run to hundreds of
// kilobytes. It takes only strings that end, with no \u escape and no NUL; null for any other
// (nothing read then), which the character-by-character read takes with its errors.
SmartPtr<JSONScanner::Token> JSONScanner::scanStringInPlace(const Location& start)
{
    // The opening quotation mark is current_ and already read, so text[0] is the first character
    // of the string and text[-1] the mark itself.
    std::int64_t left = 0;
    const std::uint32_t* const text = text_ ? text_->codePointsInPlace(left) : nullptr;
    if (!text)
        return {};
    // The characters after the opening quotation mark up to the closing one.
    std::int64_t length = 0;
    // Counting first gives the exact size to allocate. It also keeps the promise that nothing is
    // read when null is returned, since no member changes before the closing quotation mark is
    // found.
    std::int64_t escapes = 0;
    for (;;) {
        if (length == left)
            return {};
        const std::uint32_t c = text[length];
        if (c == '"')
            break;
        if (c == 0)
            return {};
        if (c == '\\') {
            // A backslash as the last character has nothing after it to look at, hence the first
            // test.
            if (length + 1 == left || simpleEscape(text[length + 1]) == 0)
                return {};
            ++escapes;
            // Both characters are passed at once, so that an escaped quotation mark does not end
            // the string.
            length += 2;
            continue;
        }
        ++length;
    }
    String value;
    if (escapes == 0) {
        value = stringOf(text, length);
    } else {
        // Each escape is two characters in the source and one in the value: a\"b has length 4 and
        // one escape, so 3 code points and the closing 0.
        core::StringData* data = core::StringData::create(static_cast<std::int32_t>(length - escapes + 1));
        std::uint32_t* to = data->codePoints;
        for (std::int64_t i = 0; i < length; ++i)
            *to++ = text[i] == '\\' ? simpleEscape(text[++i]) : text[i];
        *to = 0;
        value.assign(data);
    }
    // Moved as advance moves, through the opening quotation mark and the characters after it.
    offset_ += static_cast<std::int32_t>(length + 1);
    ++column_;
    // Positions follow the source, so an escape counts two columns, while a raw line feed or tab
    // moves the position as it does anywhere else.
    for (std::int64_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            ++line_;
            column_ = 1;
        } else if (text[i] == '\t') {
            column_ += 4 - (column_ - 1) % 4;
        } else {
            ++column_;
        }
    }
    // Puts the scanner on the closing quotation mark as if it had just been read, so that end is
    // the position of that mark, as in scanString, and advance steps past it.
    current_ = '"';
    text_->skipCodePoints(length + 1);
    const Location end = getLocation();
    advance();
    if (escapes == 0)
        return SmartPtr<Token>(new StringLiteralToken(value, start, end));
    // From one before text, for length + 2 characters: the source with both its quotation marks.
    return SmartPtr<Token>(new StringLiteralToken(value, stringOf(text - 1, length + 2), start, end));
}

// The value decodes the escapes; a \u escape of a high surrogate followed by one of a low surrogate
// is one code point (how code points above U+FFFF are written). Lone surrogates are kept as they
// are. Until the first escape the source is the value in quotation marks, and only then is it kept
// apart.
SmartPtr<JSONScanner::Token> JSONScanner::scanString()
{
    const Location start = getLocation();
    // A null token means that nothing has moved, so the slow read can start from the same
    // quotation mark.
    if (SmartPtr<Token> token = scanStringInPlace(start))
        return token;
    source_.clear();
    value_.clear();
    std::uint32_t pendingHigh = 0;
    // Writes out a high surrogate that found no partner. It must run before anything else goes to
    // value_, or the surrogate would land behind later characters.
    const auto flush = [&] {
        if (pendingHigh != 0)
            value_.push_back(pendingHigh);
        pendingHigh = 0;
    };
    advance();
    for (;;) {
        if (current_ == 0)
            throw UnterminatedStringException(getLocation());
        const std::uint32_t c = current_;
        if (c == '"')
            break;
        if (c != '\\') {
            flush();
            // Raw line feeds and tabs are accepted in strings, but taken singly, because advance
            // has to work out their effect on line and column.
            if (c == '\n' || c == '\t') {
                if (!source_.empty())
                    source_.push_back(c);
                value_.push_back(c);
                advance();
            } else {
                takePlainRun();
            }
            continue;
        }
        // At the first escape the source so far is rebuilt as the quotation mark and the value:
        // for ab\n it becomes "ab, and the escape is then added as written.
        if (source_.empty()) {
            source_.reserve(value_.size() + 16);
            source_.push_back('"');
            source_.insert(source_.end(), value_.begin(), value_.end());
        }
        source_.push_back(c);
        advance();
        if (current_ == 0)
            throw UnterminatedStringException(getLocation());
        const std::uint32_t escape = current_;
        source_.push_back(escape);
        std::uint32_t decoded;
        switch (escape) {
        case '"':
        case '/':
        case '\\':
            decoded = escape;
            break;
        case 'b':
            decoded = 8;
            break;
        case 'f':
            decoded = 12;
            break;
        case 'n':
            decoded = 10;
            break;
        case 'r':
            decoded = 13;
            break;
        case 't':
            decoded = 9;
            break;
        case 'u': {
            advance();
            const std::uint32_t unit = readHexEscape();
            if (pendingHigh != 0 && isLowSurrogate(unit)) {
                // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                value_.push_back(0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                pendingHigh = 0;
            } else {
                // After two high surrogates in a row the first is written out alone and the second
                // waits for its partner.
                flush();
                if (isHighSurrogate(unit))
                    pendingHigh = unit;
                else
                    value_.push_back(unit);
            }
            // readHexEscape has already moved past the digits, so the advance shared by the other
            // escapes must not run.
            continue;
        }
        default:
            // The position is that of the character after the backslash, which is still current.
            throw UnknownEscapeCharacterException(escape, getLocation());
        }
        advance();
        flush();
        value_.push_back(decoded);
    }
    const Location end = getLocation();
    advance();
    // Needed for a string that ends in a lone high surrogate, which would otherwise be lost.
    flush();
    StringBuilder value;
    value.appendCodePoints(value_.data(), static_cast<std::int64_t>(value_.size()));
    if (source_.empty())
        return SmartPtr<Token>(new StringLiteralToken(value.toString(), start, end));
    source_.push_back('"');
    StringBuilder source;
    source.appendCodePoints(source_.data(), static_cast<std::int64_t>(source_.size()));
    return SmartPtr<Token>(new StringLiteralToken(value.toString(), source.toString(), start, end));
}

} // namespace base::json_scanner
