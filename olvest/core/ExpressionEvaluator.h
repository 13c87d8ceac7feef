#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace olvest::core {

class BoolToStringExpression;
class DoubleLiteral;
class DoubleToStringExpression;
class EvaluationContext;
class FloatLiteral;
class FloatToDoubleExpression;
class FloatToStringExpression;
class GetValueExpression;
class Int32Literal;
class Int32ToDoubleExpression;
class Int32ToFloatExpression;
class Int32ToInt64Expression;
class Int32ToStringExpression;
class Int64Literal;
class Int64ToStringExpression;
class RoundDoubleToInt32Expression;
class SetValueExpression;
class StringLiteral;

// Computes the value of each kind of expression, boxed: numbers as base::core::Int32, Int64,
// Double and Float, bools as the shared BoolObjects, texts as Value<String>. Numbers print as the
// string builder prints them (decimal; reals with "%g" and ".0"); a double rounds to the nearest
// int32, halves away from zero. A value of the wrong kind, a rounding out of the int32 range or a
// SetValueExpression without argument throws ExpressionEvaluationException.
class ExpressionEvaluator
{
public:
    explicit ExpressionEvaluator(EvaluationContext* context) noexcept : context_(context) {}
    virtual ~ExpressionEvaluator() = default;

    using Result = base::core::SmartPtr<base::core::Object>;

    virtual Result evaluateStringLiteral(StringLiteral* expression);
    virtual Result evaluateInt32Literal(Int32Literal* expression);
    virtual Result evaluateInt64Literal(Int64Literal* expression);
    virtual Result evaluateDoubleLiteral(DoubleLiteral* expression);
    virtual Result evaluateFloatLiteral(FloatLiteral* expression);
    virtual Result evaluateInt32ToString(Int32ToStringExpression* expression);
    virtual Result evaluateInt64ToString(Int64ToStringExpression* expression);
    virtual Result evaluateDoubleToString(DoubleToStringExpression* expression);
    virtual Result evaluateFloatToString(FloatToStringExpression* expression);
    virtual Result evaluateBoolToString(BoolToStringExpression* expression);
    virtual Result evaluateRoundDoubleToInt32(RoundDoubleToInt32Expression* expression);
    virtual Result evaluateFloatToDouble(FloatToDoubleExpression* expression);
    virtual Result evaluateInt32ToDouble(Int32ToDoubleExpression* expression);
    virtual Result evaluateInt32ToFloat(Int32ToFloatExpression* expression);
    virtual Result evaluateInt32ToInt64(Int32ToInt64Expression* expression);
    virtual Result evaluateGetValue(GetValueExpression* expression);
    virtual Result evaluateSetValue(SetValueExpression* expression);

    EvaluationContext* getContext() const noexcept { return context_; }

private:
    EvaluationContext* context_;
};

} // namespace olvest::core
