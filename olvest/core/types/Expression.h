#pragma once

#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Value.h"

#include <cstdint>

namespace olvest::core {

class ExpressionEvaluator;
class SemanticContext;
class Type;

// An expression over model values, built as objects (there is no parser): literals and the
// builtin member accesses that types create. Used for class invariants. Built and evaluated on
// one thread, the manager thread of the object's tree.
class Expression : public base::core::Object
{
public:
    // The expression's text (print into a string).
    base::core::String toString() const override;

    // Binding strength for printing; 14 for member accesses and literals.
    virtual std::int32_t getPrecedence() const = 0;
    // The expression to use after the semantic check in context (may be this one).
    virtual base::core::SmartPtr<Expression> checkSemantics(SemanticContext* context) = 0;
    virtual base::core::SmartPtr<Type> getType() const = 0;
    virtual void print(base::core::OutputStream& output) const = 0;
    // The evaluator's operation for this expression's class: the value, boxed.
    virtual base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) = 0;
};

// An operand: a literal or a member access.
class Term : public Expression
{
public:
    std::int32_t getPrecedence() const override { return 14; }
};

// A constant.
class Literal : public Term
{
public:
    base::core::SmartPtr<Expression> checkSemantics(SemanticContext*) override
    {
        return base::core::SmartPtr<Expression>(this);
    }
};

// A text constant; prints between double quotes, nothing escaped.
class StringLiteral : public Literal
{
public:
    explicit StringLiteral(const base::core::String& text);

    const base::core::SmartPtr<base::core::Value<base::core::String>>& getValue() const noexcept
    {
        return value_;
    }
    base::core::SmartPtr<Type> getType() const override;
    void print(base::core::OutputStream& output) const override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) override;

private:
    base::core::SmartPtr<base::core::Value<base::core::String>> value_;
};

// A number constant. Prints its value's text (decimal; reals as the string builder writes doubles).
class NumericLiteral : public Literal
{
public:
    // The value's text, also what a to-string conversion of the literal yields.
    virtual base::core::String getText() const = 0;
    void print(base::core::OutputStream& output) const override;
};

template <class T> class NumberLiteral : public NumericLiteral
{
public:
    explicit NumberLiteral(T value) noexcept : value_(value) {}
    T getValue() const noexcept { return value_; }

private:
    T value_;
};

class Int32Literal : public NumberLiteral<std::int32_t>
{
public:
    using NumberLiteral::NumberLiteral;
    base::core::String getText() const override;
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) override;
};

class Int64Literal : public NumberLiteral<std::int64_t>
{
public:
    using NumberLiteral::NumberLiteral;
    base::core::String getText() const override;
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) override;
};

class DoubleLiteral : public NumberLiteral<double>
{
public:
    using NumberLiteral::NumberLiteral;
    base::core::String getText() const override;
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) override;
};

class FloatLiteral : public NumberLiteral<float>
{
public:
    using NumberLiteral::NumberLiteral;
    base::core::String getText() const override;
    base::core::SmartPtr<Type> getType() const override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) override;
};

} // namespace olvest::core
