/*
 * Separates what an expression is from how its value is computed. An expression's accept picks the
 * operation by its own class and passes itself along, so the caller needs no type tests or casts
 * and the implementer receives the exact class. A new expression class needs a forward declaration
 * and an operation here, an override in the implementer and an accept that calls it.
 */
#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace olvest::core {

// Only pointers to these classes appear below, so forward declarations suffice; code that looks
// inside an expression includes its full definition.
class BoolToStringExpression;
class DoubleLiteral;
class DoubleToStringExpression;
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

// Computes the value of each kind of expression, boxed: one operation per expression class, which
// the expression's accept calls. The evaluation context of the model objects implements it.
class ExpressionEvaluator
{
public:
    virtual ~ExpressionEvaluator() = default;

    using Result = base::core::SmartPtr<base::core::Object>;

    virtual Result evaluateStringLiteral(StringLiteral* expression) = 0;
    virtual Result evaluateInt32Literal(Int32Literal* expression) = 0;
    virtual Result evaluateInt64Literal(Int64Literal* expression) = 0;
    virtual Result evaluateDoubleLiteral(DoubleLiteral* expression) = 0;
    virtual Result evaluateFloatLiteral(FloatLiteral* expression) = 0;
    virtual Result evaluateInt32ToString(Int32ToStringExpression* expression) = 0;
    virtual Result evaluateInt64ToString(Int64ToStringExpression* expression) = 0;
    virtual Result evaluateDoubleToString(DoubleToStringExpression* expression) = 0;
    virtual Result evaluateFloatToString(FloatToStringExpression* expression) = 0;
    virtual Result evaluateBoolToString(BoolToStringExpression* expression) = 0;
    virtual Result evaluateRoundDoubleToInt32(RoundDoubleToInt32Expression* expression) = 0;
    virtual Result evaluateFloatToDouble(FloatToDoubleExpression* expression) = 0;
    virtual Result evaluateInt32ToDouble(Int32ToDoubleExpression* expression) = 0;
    virtual Result evaluateInt32ToFloat(Int32ToFloatExpression* expression) = 0;
    virtual Result evaluateInt32ToInt64(Int32ToInt64Expression* expression) = 0;
    virtual Result evaluateGetValue(GetValueExpression* expression) = 0;
    // Evaluated for its effect on the value holder. The tests expect null from a successful set,
    // so null is no sign of failure here.
    virtual Result evaluateSetValue(SetValueExpression* expression) = 0;
};

} // namespace olvest::core
