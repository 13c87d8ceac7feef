#pragma once

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringInputStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace base::json_scanner {

// Any error of the JSON scanner.
class JSONException : public core::Exception
{
public:
    using core::Exception::Exception;
    JSONException* clone() const override { return new JSONException(*this); }
};

// Splits a stream of code points into the tokens of JSON and of the JSON-like object text: JSON's
// tokens, plus unquoted names (read as string literals), integers typed by the narrowest width that
// holds them, and the words NaN, Infinity and -Infinity as reals. Every token knows where it starts
// and ends. The reader of the object text looks at the current token, may mark a position, read
// ahead and return to the mark. Nothing is recursive and nothing is read ahead of the current
// character, so hostile text costs no more than its own length. One thread at a time.
class JSONScanner : public core::Object
{
public:
    // A position in the text: line and column from 1 (tab stops every four columns), offset from 0
    // (the characters before it).
    class Location
    {
    public:
        Location() = default;
        Location(std::int32_t line, std::int32_t column, std::int32_t offset)
            : line_(line), column_(column), offset_(offset)
        {
        }
        std::int32_t getLine() const noexcept { return line_; }
        std::int32_t getColumn() const noexcept { return column_; }
        std::int32_t getOffset() const noexcept { return offset_; }
        // "line 3, column 1, offset 40".
        core::String toString() const;

    private:
        std::int32_t line_ = 1;
        std::int32_t column_ = 1;
        std::int32_t offset_ = 0;
    };

    // The token classes, from the most general; each integer kind is also every wider one.
    enum class Kind : std::uint8_t {
        openBrace,
        closeBrace,
        openSquareBracket,
        closeSquareBracket,
        colon,
        comma,
        endOfStream,
        null,
        booleanLiteral,
        stringLiteral,
        realLiteral,
        int64Literal,
        int32Literal,
        int16Literal,
        byteLiteral,
    };

    class Token : public core::Object
    {
    public:
        Kind getKind() const noexcept { return kind_; }
        const Location& getStartLocation() const noexcept { return start_; }
        virtual Location getEndLocation() const { return start_; }
        virtual core::String getText() const = 0;
        // The kind's name as error messages give it: "'{'", "string literal", "end of stream".
        virtual core::String getTypeName() const = 0;
        core::String toString() const override { return getText(); }

    protected:
        Token(Kind kind, const Location& start) : kind_(kind), start_(start) {}

    private:
        Kind kind_;
        Location start_;
    };

    // A token of one character (or none, at the end of the stream); it ends where it starts.
    class SingleCharToken : public Token
    {
    public:
        SingleCharToken(Kind kind, const Location& start) : Token(kind, start) {}
        core::String getText() const override;
        core::String getTypeName() const override;
    };

    // Each token class answers accepts(kind) for the kinds that are members of it and names itself
    // with typeName(), so that a reader can expect a class of tokens.
#define BASE_JSON_SINGLE_CHAR_TOKEN(Name, kindValue)                                                         \
    class Name : public SingleCharToken                                                                      \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(const Location& start) : SingleCharToken(kindValue, start) {}                          \
        static bool accepts(Kind kind) noexcept { return kind == kindValue; }                                \
        static core::String typeName();                                                                      \
    };
    BASE_JSON_SINGLE_CHAR_TOKEN(OpenBraceToken, Kind::openBrace)
    BASE_JSON_SINGLE_CHAR_TOKEN(CloseBraceToken, Kind::closeBrace)
    BASE_JSON_SINGLE_CHAR_TOKEN(OpenSquareBracketToken, Kind::openSquareBracket)
    BASE_JSON_SINGLE_CHAR_TOKEN(CloseSquareBracketToken, Kind::closeSquareBracket)
    BASE_JSON_SINGLE_CHAR_TOKEN(ColonToken, Kind::colon)
    BASE_JSON_SINGLE_CHAR_TOKEN(CommaToken, Kind::comma)
    BASE_JSON_SINGLE_CHAR_TOKEN(EOSToken, Kind::endOfStream)
#undef BASE_JSON_SINGLE_CHAR_TOKEN

    class MultiCharToken : public Token
    {
    public:
        // Where the character after the token stands.
        Location getEndLocation() const override { return end_; }

    protected:
        MultiCharToken(Kind kind, const Location& start, const Location& end) : Token(kind, start), end_(end)
        {
        }

    private:
        Location end_;
    };

    class LiteralToken : public MultiCharToken
    {
    protected:
        using MultiCharToken::MultiCharToken;
    };

    class NullToken : public LiteralToken
    {
    public:
        NullToken(const Location& start, const Location& end) : LiteralToken(Kind::null, start, end) {}
        static bool accepts(Kind kind) noexcept { return kind == Kind::null; }
        static core::String typeName();
        core::String getText() const override;
        core::String getTypeName() const override { return typeName(); }
    };

    class BooleanLiteralToken : public LiteralToken
    {
    public:
        BooleanLiteralToken(bool value, const Location& start, const Location& end)
            : LiteralToken(Kind::booleanLiteral, start, end), value_(value)
        {
        }
        static bool accepts(Kind kind) noexcept { return kind == Kind::booleanLiteral; }
        static core::String typeName();
        bool getValue() const noexcept { return value_; }
        core::String getText() const override;
        core::String getTypeName() const override { return typeName(); }

    private:
        bool value_;
    };

    // A quoted string or an unquoted name. The text is the source: quotes and escapes included.
    class StringLiteralToken : public LiteralToken
    {
    public:
        StringLiteralToken(const core::String& value, const core::String& text, const Location& start,
                           const Location& end)
            : LiteralToken(Kind::stringLiteral, start, end), value_(value), text_(text)
        {
        }
        // A quoted string without escapes, whose text is the value in quotation marks.
        StringLiteralToken(const core::String& value, const Location& start, const Location& end)
            : LiteralToken(Kind::stringLiteral, start, end), value_(value), quoted_(true)
        {
        }
        static bool accepts(Kind kind) noexcept { return kind == Kind::stringLiteral; }
        static core::String typeName();
        const core::String& getValue() const noexcept { return value_; }
        core::String getText() const override;
        core::String getTypeName() const override { return typeName(); }

    private:
        core::String value_;
        core::String text_;
        bool quoted_ = false;
    };

    class NumericLiteralToken : public LiteralToken
    {
    public:
        static bool accepts(Kind kind) noexcept { return kind >= Kind::realLiteral; }
        static core::String typeName();
        virtual float asFloat() const = 0;
        virtual double asDouble() const = 0;

    protected:
        using LiteralToken::LiteralToken;
    };

    class RealLiteralToken : public NumericLiteralToken
    {
    public:
        RealLiteralToken(double value, const core::String& text, const Location& start, const Location& end)
            : NumericLiteralToken(Kind::realLiteral, start, end), value_(value), text_(text)
        {
        }
        static bool accepts(Kind kind) noexcept { return kind == Kind::realLiteral; }
        static core::String typeName();
        double getValue() const noexcept { return value_; }
        float asFloat() const override { return static_cast<float>(value_); }
        double asDouble() const override { return value_; }
        core::String getText() const override { return text_; }
        core::String getTypeName() const override { return typeName(); }

    private:
        double value_;
        core::String text_;
    };

    // An integer; its class is the narrowest that holds the value, and its text is the value in
    // decimal (so 007 reads as 7).
    class IntegerLiteralToken : public NumericLiteralToken
    {
    public:
        static bool accepts(Kind kind) noexcept { return kind >= Kind::int64Literal; }
        static core::String typeName();
        std::int64_t asInt64() const noexcept { return value_; }
        // The narrower getters of the narrower classes; the value fits by construction.
        std::int32_t asInt32() const noexcept { return static_cast<std::int32_t>(value_); }
        std::int16_t asInt16() const noexcept { return static_cast<std::int16_t>(value_); }
        std::int8_t asByte() const noexcept { return static_cast<std::int8_t>(value_); }
        float asFloat() const override { return static_cast<float>(value_); }
        double asDouble() const override { return static_cast<double>(value_); }
        // Made when asked for: integers are many and their text is rarely needed.
        core::String getText() const override;
        core::String getTypeName() const override;

        // The narrowest class for the value.
        static Kind kindOf(std::int64_t value) noexcept;

    protected:
        IntegerLiteralToken(Kind kind, std::int64_t value, const Location& start, const Location& end);

    private:
        std::int64_t value_;
    };

#define BASE_JSON_INTEGER_TOKEN(Name, Base, kindValue)                                                       \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        Name(std::int64_t value, const Location& start, const Location& end)                                 \
            : Base(kindValue, value, start, end)                                                             \
        {                                                                                                    \
        }                                                                                                    \
        static bool accepts(Kind kind) noexcept { return kind >= kindValue; }                                \
        static core::String typeName();                                                                      \
                                                                                                             \
    protected:                                                                                               \
        using Base::Base;                                                                                    \
    };
    BASE_JSON_INTEGER_TOKEN(Int64LiteralToken, IntegerLiteralToken, Kind::int64Literal)
    BASE_JSON_INTEGER_TOKEN(Int32LiteralToken, Int64LiteralToken, Kind::int32Literal)
    BASE_JSON_INTEGER_TOKEN(Int16LiteralToken, Int32LiteralToken, Kind::int16Literal)
    BASE_JSON_INTEGER_TOKEN(ByteLiteralToken, Int16LiteralToken, Kind::byteLiteral)
#undef BASE_JSON_INTEGER_TOKEN

    // A scanning error at a position of the text.
    class Exception : public JSONException
    {
    public:
        Exception(const core::String& message, const Location& location,
                  const core::Exception* cause = nullptr)
            : JSONException(message, cause), location_(location)
        {
        }
        Exception* clone() const override { return new Exception(*this); }
        std::int32_t getOffset() const noexcept { return location_.getOffset(); }
        std::int32_t getLine() const noexcept { return location_.getLine(); }
        const Location& getLocation() const noexcept { return location_; }

    private:
        Location location_;
    };

    // "Unknown escape character in string literal at <offset> line <line>".
    class UnknownEscapeCharacterException : public Exception
    {
    public:
        UnknownEscapeCharacterException(std::uint32_t character, const Location& location);
        UnknownEscapeCharacterException* clone() const override
        {
            return new UnknownEscapeCharacterException(*this);
        }
        std::uint32_t getCharacter() const noexcept { return character_; }

    private:
        std::uint32_t character_;
    };

    // "Unrecognized token <character> at <line> offset <offset>"; a NUL character reads "NUL".
    class UnrecognizedTokenException : public Exception
    {
    public:
        UnrecognizedTokenException(std::uint32_t character, const Location& location);
        UnrecognizedTokenException* clone() const override { return new UnrecognizedTokenException(*this); }
        std::uint32_t getCharacter() const noexcept { return character_; }

    private:
        std::uint32_t character_;
    };

    // "Unterminated string on line <line> offset <offset>".
    class UnterminatedStringException : public Exception
    {
    public:
        explicit UnterminatedStringException(const Location& location);
        UnterminatedStringException* clone() const override { return new UnterminatedStringException(*this); }
    };

    // "Invalid escape \u<four characters> in string literal at <offset> line <line>": the four
    // characters after \u are not all hexadecimal digits. The cause is the NumberFormatException of
    // the four characters.
    class InvalidUnicodeEscapeException : public Exception
    {
    public:
        InvalidUnicodeEscapeException(const core::String& digits, const Location& location);
        InvalidUnicodeEscapeException* clone() const override
        {
            return new InvalidUnicodeEscapeException(*this);
        }
    };

    // Reads the first character and scans the first token (which may throw).
    explicit JSONScanner(const core::SmartPtr<core::InputStream>& input);

    virtual void close();
    const core::SmartPtr<Token>& getCurrentToken() const noexcept
    {
        return currentToken_;
    }
    // Makes the next token current: a buffered one after a reset, else one scanned from the input.
    // Scanning errors are the exceptions above, each with its position; errors of the input other
    // than its end pass.
    virtual void nextToken();
    virtual bool isMarked() const noexcept
    {
        return !marks_.empty();
    }
    // Marks nest; each mark is ended by exactly one reset or unmark.
    virtual void mark();
    // Back to the most recent mark, which is removed; the tokens after it are replayed.
    virtual void reset();
    virtual void unmark();

    // Where the current character stands (after an error: where the error was found).
    Location getLocation() const noexcept
    {
        return {line_, column_, offset_};
    }

private:
    void advance();
    void takePlainRun();
    core::SmartPtr<Token> scanStringInPlace(const Location& start);
    core::SmartPtr<Token> scanToken();
    core::SmartPtr<Token> scanString();
    core::SmartPtr<Token> scanNumber();
    core::SmartPtr<Token> scanName(const Location& start, core::String& name);
    void appendDigits();
    std::uint32_t readHexEscape();

    core::SmartPtr<core::InputStream> input_;
    // The input where it is a String's stream, whose text the scanner reads in place in runs.
    core::StringInputStream* text_ = nullptr;
    // 0 at the end of the stream, and for a NUL character, which no token may hold: ended_ tells
    // the two apart.
    std::uint32_t current_ = 0;
    bool ended_ = false;
    core::SmartPtr<Token> currentToken_;
    std::int32_t offset_ = 0;
    std::int32_t line_ = 1;
    std::int32_t column_ = 1;
    // The tokens kept while a mark exists, and the index of the current one among them.
    std::vector<core::SmartPtr<Token>> tokenBuffer_;
    std::vector<std::uint32_t> marks_;
    std::uint32_t position_ = 0;
    // Scratch text of the token being scanned, kept to spare an allocation per token.
    std::string number_;
    std::vector<std::uint32_t> source_;
    std::vector<std::uint32_t> value_;
};

} // namespace base::json_scanner
