#pragma once

#include "base/core/Exception.h"

namespace olvest::core {

// A fault in an expression.
class ExpressionException : public base::core::Exception
{
public:
    explicit ExpressionException(const base::core::String& message,
                                 const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    ExpressionException* clone() const override { return new ExpressionException(*this); }
};

// An expression that does not make sense for its types or names.
class ExpressionSemanticException : public ExpressionException
{
public:
    using ExpressionException::ExpressionException;
    ExpressionSemanticException* clone() const override { return new ExpressionSemanticException(*this); }
};

// Evaluating an expression failed (a value of the wrong kind, a number out of range, nothing to
// set). Invariant checks turn it into InvariantCouldNotBeEvaluatedException.
class ExpressionEvaluationException : public base::core::Exception
{
public:
    explicit ExpressionEvaluationException(const base::core::String& message,
                                           const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    ExpressionEvaluationException* clone() const override { return new ExpressionEvaluationException(*this); }
};

} // namespace olvest::core
