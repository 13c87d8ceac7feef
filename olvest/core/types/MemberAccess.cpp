/*
 * Implements accesses to type members: how a builtin access prints, where its type comes from and
 * which evaluator operation computes it. The receiver and the member definition are fixed at
 * construction and held by counted pointers; type and printed name are asked of the definition
 * each time.
 */
#include "olvest/core/types/MemberAccess.h"

#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/types/ExpressionEvaluator.h"

namespace olvest::core {

using Result = ExpressionEvaluator::Result;

MemberAccess::MemberAccess(Expression* receiver, TypeMemberDefinition* member)
    : receiver_(receiver), member_(member)
{
}

MemberAccess::~MemberAccess() = default;

base::core::SmartPtr<Expression> BuiltinMemberAccess::checkSemantics(SemanticContext*)
{
    static ReportSite site{"BuiltinMemberAccess", __LINE__};
    reportIllegalState("This path has already been checked or does not need to be checked", site);
    return nullptr;
}

base::core::SmartPtr<Type> BuiltinMemberAccess::getType() const
{
    return getMember()->getType();
}

void BuiltinMemberAccess::print(base::core::OutputStream& output) const
{
    Expression* receiver = getReceiver();
    // Numeric literals have precedence 14 too, so the comparison alone would leave them bare and
    // print 5.string; the cast makes it (5).string. A receiver that is itself an access has 14 and
    // is no number, so chains print without parentheses.
    bool enclose = receiver->getPrecedence() < 14 || dynamic_cast<NumericLiteral*>(receiver);
    if (enclose)
        output.writeCharacter('(');
    receiver->print(output);
    if (enclose)
        output.writeCharacter(')');
    output.writeCharacters(getOperator());
    output.writeCharacters(getMemberName());
}

// Defines accept once per class, since this must have the exact class the operation takes. Pairing
// a class with another class's operation does not compile, because these access classes do not
// derive from one another.
#define OLVEST_ACCEPT(Class, operation)                                                                      \
    Result Class::accept(ExpressionEvaluator& evaluator)                                                     \
    {                                                                                                        \
        return evaluator.operation(this);                                                                    \
    }

OLVEST_ACCEPT(Int32ToStringExpression, evaluateInt32ToString)
OLVEST_ACCEPT(Int64ToStringExpression, evaluateInt64ToString)
OLVEST_ACCEPT(DoubleToStringExpression, evaluateDoubleToString)
OLVEST_ACCEPT(FloatToStringExpression, evaluateFloatToString)
OLVEST_ACCEPT(BoolToStringExpression, evaluateBoolToString)
OLVEST_ACCEPT(RoundDoubleToInt32Expression, evaluateRoundDoubleToInt32)
OLVEST_ACCEPT(FloatToDoubleExpression, evaluateFloatToDouble)
OLVEST_ACCEPT(Int32ToDoubleExpression, evaluateInt32ToDouble)
OLVEST_ACCEPT(Int32ToFloatExpression, evaluateInt32ToFloat)
OLVEST_ACCEPT(Int32ToInt64Expression, evaluateInt32ToInt64)
OLVEST_ACCEPT(GetValueExpression, evaluateGetValue)
OLVEST_ACCEPT(SetValueExpression, evaluateSetValue)

#undef OLVEST_ACCEPT

} // namespace olvest::core
