#pragma once

#include <cstdint>
#include <memory>

namespace engine {

// The tokens of a boolean expression text: operators, parentheses, one-letter identifiers, the
// end of the text and anything else (undefined).
class Token
{
public:
    enum Type : std::int32_t {
        andType = 0,
        orType = 1,
        openType = 2,
        closeType = 3,
        notType = 4,
        endType = 5,
        identifierType = 6,
        undefinedType = 7,
    };

    virtual ~Token() = default;
    // The token's characters; null for the end and undefined tokens.
    virtual const char* text() const = 0;
    virtual std::int32_t type() const = 0;
};

class BooleanAndToken final : public Token
{
public:
    const char* text() const override { return "&"; }
    std::int32_t type() const override { return andType; }
};

class BooleanOrToken final : public Token
{
public:
    const char* text() const override { return "|"; }
    std::int32_t type() const override { return orType; }
};

class OpenParanthesisToken final : public Token
{
public:
    const char* text() const override { return "("; }
    std::int32_t type() const override { return openType; }
};

class CloseParanthesisToken final : public Token
{
public:
    const char* text() const override { return ")"; }
    std::int32_t type() const override { return closeType; }
};

class ExclamationMarkToken final : public Token
{
public:
    const char* text() const override { return "!"; }
    std::int32_t type() const override { return notType; }
};

class EndOfStreamToken final : public Token
{
public:
    const char* text() const override { return nullptr; }
    std::int32_t type() const override { return endType; }
};

class IdentifierToken final : public Token
{
public:
    explicit IdentifierToken(char letter) : text_{letter, 0} {}
    const char* text() const override { return text_; }
    std::int32_t type() const override { return identifierType; }
    char letter() const noexcept { return text_[0]; }

private:
    char text_[2];
};

class UndefinedToken final : public Token
{
public:
    const char* text() const override { return nullptr; }
    std::int32_t type() const override { return undefinedType; }
};

// Cuts a zero-terminated text into tokens; blanks (' ') between them are skipped.
class BoolExpressionTokenizer
{
public:
    explicit BoolExpressionTokenizer(const char* text);

    // Makes the next token current (the current one becomes the previous one).
    void next();
    const Token& current() const noexcept { return *current_; }
    const Token* previous() const noexcept { return previous_.get(); }
    bool atEnd() const noexcept { return end_; }

private:
    const char* text_;
    std::int32_t position_ = 0;
    std::unique_ptr<Token> current_;
    std::unique_ptr<Token> previous_;
    bool end_ = false;
};

// A node of a parsed expression.
class BoolExpression
{
public:
    virtual ~BoolExpression() = default;
    virtual bool evaluate() const = 0;
};

// One variable: a byte of the owner's value array.
class ValueBoolExpression final : public BoolExpression
{
public:
    explicit ValueBoolExpression(const bool* value) : value_(value) {}
    bool evaluate() const override { return *value_; }

private:
    const bool* value_;
};

class TwoOpBoolExpression : public BoolExpression
{
public:
    TwoOpBoolExpression(std::unique_ptr<BoolExpression> left, std::unique_ptr<BoolExpression> right)
        : left_(std::move(left)), right_(std::move(right))
    {
    }

protected:
    std::unique_ptr<BoolExpression> left_;
    std::unique_ptr<BoolExpression> right_;
};

// The right operand is evaluated only when the left one is true.
class BoolAndExpression final : public TwoOpBoolExpression
{
public:
    using TwoOpBoolExpression::TwoOpBoolExpression;
    bool evaluate() const override { return left_->evaluate() && right_->evaluate(); }
};

// The right operand is evaluated only when the left one is false.
class BoolOrExpression final : public TwoOpBoolExpression
{
public:
    using TwoOpBoolExpression::TwoOpBoolExpression;
    bool evaluate() const override { return left_->evaluate() || right_->evaluate(); }
};

class BoolNotExpression final : public BoolExpression
{
public:
    explicit BoolNotExpression(std::unique_ptr<BoolExpression> operand) : operand_(std::move(operand)) {}
    bool evaluate() const override { return !operand_->evaluate(); }

private:
    std::unique_ptr<BoolExpression> operand_;
};

// Recursive descent over the grammar
//     or  := and ('|' and)*        and := not ('&' not)*
//     not := '!' not | primary     primary := '(' or ')' | letter
// so '!' binds tighter than '&', and '&' tighter than '|'; both are left-associative. Letters 'a'
// to 'h' name the eight values of the array the parser is given. A text that does not follow the
// grammar (an operator without an operand, an unclosed or stray parenthesis, a letter past 'h',
// any other character) is refused as a whole: parse gives null and error() says why.
class BoolExpressionParser
{
public:
    static constexpr std::int32_t valueCount = 8;

    BoolExpressionParser(const char* text, const bool* values);

    // The root of the tree; null for an empty text and for a refused one.
    std::unique_ptr<BoolExpression> parse();
    // Why the text was refused; null when it was not.
    const char* error() const noexcept { return error_; }

private:
    std::unique_ptr<BoolExpression> parseOr();
    std::unique_ptr<BoolExpression> parseAnd();
    std::unique_ptr<BoolExpression> parseNot();
    std::unique_ptr<BoolExpression> parsePrimary();
    bool expect(std::int32_t type);
    std::unique_ptr<BoolExpression> fail(const char* error);

    BoolExpressionTokenizer tokenizer_;
    const bool* values_;
    const char* error_ = nullptr;
};

} // namespace engine
