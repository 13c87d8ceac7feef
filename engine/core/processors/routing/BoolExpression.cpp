/*
 * Parses a short boolean formula into a tree that can be evaluated again and again. The tokenizer
 * hands out one token at a time, and the parser decides by the current token alone, with one
 * method per precedence level calling the next tighter one. A null result travels up through all
 * levels, while the reason is kept in error_. The tree's leaves point into the caller's value
 * array, so that array must outlive the tree, and changed values show without parsing again.
 */
#include "engine/core/processors/routing/BoolExpression.h"

namespace engine {

// A null text counts as empty. The current token is a placeholder until next() is called once,
// which parse does first.
BoolExpressionTokenizer::BoolExpressionTokenizer(const char* text)
    : text_(text ? text : ""), current_(std::make_unique<UndefinedToken>())
{
}

void BoolExpressionTokenizer::next()
{
    std::unique_ptr<Token> token;
    if (end_) {
        token = std::make_unique<EndOfStreamToken>();
    } else {
        while (text_[position_] == ' ')
            ++position_;
        const char c = text_[position_++];
        switch (c) {
        case 0:
            token = std::make_unique<EndOfStreamToken>();
            end_ = true;
            // Steps back onto the terminator so that the position never passes the end of the
            // text; from now on each call yields another end token.
            --position_;
            break;
        case '!':
            token = std::make_unique<ExclamationMarkToken>();
            break;
        case '&':
            token = std::make_unique<BooleanAndToken>();
            break;
        case '(':
            token = std::make_unique<OpenParanthesisToken>();
            break;
        case ')':
            token = std::make_unique<CloseParanthesisToken>();
            break;
        case '|':
            token = std::make_unique<BooleanOrToken>();
            break;
        default:
            if (c >= 'a' && c <= 'z')
                token = std::make_unique<IdentifierToken>(c);
            else
                token = std::make_unique<UndefinedToken>();
        }
    }
    previous_ = std::move(current_);
    current_ = std::move(token);
}

BoolExpressionParser::BoolExpressionParser(const char* text, const bool* values)
    : tokenizer_(text), values_(values)
{
}

std::unique_ptr<BoolExpression> BoolExpressionParser::parse()
{
    tokenizer_.next();
    // An empty or blank text gives null without setting an error, which is how callers tell it
    // from a refused one.
    if (tokenizer_.current().type() == Token::endType)
        return nullptr;
    std::unique_ptr<BoolExpression> root = parseOr();
    if (!root)
        return nullptr;
    // parseOr stops at the first token that cannot continue the expression, so "a b" and "a)" end
    // up here.
    if (tokenizer_.current().type() != Token::endType)
        return fail("unexpected token after the expression");
    return root;
}

std::unique_ptr<BoolExpression> BoolExpressionParser::parseOr()
{
    std::unique_ptr<BoolExpression> left = parseAnd();
    while (left && tokenizer_.current().type() == Token::orType) {
        tokenizer_.next();
        std::unique_ptr<BoolExpression> right = parseAnd();
        if (!right)
            return nullptr;
        // The tree so far becomes the left operand, so "a|b|c" groups as (a|b)|c. In "a|b&c" the
        // right operand is all of "b&c", since parseAnd consumes it first.
        left = std::make_unique<BoolOrExpression>(std::move(left), std::move(right));
    }
    return left;
}

std::unique_ptr<BoolExpression> BoolExpressionParser::parseAnd()
{
    std::unique_ptr<BoolExpression> left = parseNot();
    while (left && tokenizer_.current().type() == Token::andType) {
        tokenizer_.next();
        std::unique_ptr<BoolExpression> right = parseNot();
        if (!right)
            return nullptr;
        left = std::make_unique<BoolAndExpression>(std::move(left), std::move(right));
    }
    return left;
}

std::unique_ptr<BoolExpression> BoolExpressionParser::parseNot()
{
    if (tokenizer_.current().type() != Token::notType)
        return parsePrimary();
    tokenizer_.next();
    std::unique_ptr<BoolExpression> operand = parseNot();
    return operand ? std::make_unique<BoolNotExpression>(std::move(operand)) : nullptr;
}

std::unique_ptr<BoolExpression> BoolExpressionParser::parsePrimary()
{
    const Token& token = tokenizer_.current();
    if (token.type() == Token::openType) {
        tokenizer_.next();
        std::unique_ptr<BoolExpression> inner = parseOr();
        if (!inner || !expect(Token::closeType))
            return nullptr;
        return inner;
    }
    if (token.type() == Token::identifierType) {
        const std::int32_t index = static_cast<const IdentifierToken&>(token).letter() - 'a';
        // The index is the distance from 'a': 'h' gives 7 and is accepted, 'i' gives 8 and is
        // refused.
        if (index >= valueCount)
            return fail("variable beyond 'h'");
        tokenizer_.next();
        return std::make_unique<ValueBoolExpression>(values_ + index);
    }
    return fail("operand expected");
}

bool BoolExpressionParser::expect(std::int32_t type)
{
    if (tokenizer_.current().type() == type) {
        tokenizer_.next();
        return true;
    }
    fail("expected token not found");
    return false;
}

std::unique_ptr<BoolExpression> BoolExpressionParser::fail(const char* error)
{
    // Only the first reason is kept, so a later failure cannot replace it.
    if (!error_)
        error_ = error;
    return nullptr;
}

} // namespace engine
