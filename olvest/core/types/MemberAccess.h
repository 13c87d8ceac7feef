#pragma once

#include "olvest/core/types/Expression.h"
#include "olvest/core/types/Type.h"

namespace olvest::core {

// Applies a type member to a receiver expression: receiver.member.
class MemberAccess : public Term
{
public:
    MemberAccess(Expression* receiver, TypeMemberDefinition* member);
    ~MemberAccess() override;

    Expression* getReceiver() const noexcept { return receiver_.get(); }
    // "."
    base::core::String getOperator() const { return "."; }
    base::core::String getMemberName() const { return member_->getName(); }
    TypeMemberDefinition* getMember() const noexcept { return member_.get(); }

private:
    base::core::SmartPtr<Expression> receiver_;
    base::core::SmartPtr<TypeMemberDefinition> member_;
};

// An access to a builtin member, made complete by the member's createAccess: its type is the
// member's, and it needs no semantic check.
class BuiltinMemberAccess : public MemberAccess
{
public:
    using MemberAccess::MemberAccess;

    // Reports an illegal state and answers null: a builtin access is built checked.
    base::core::SmartPtr<Expression> checkSemantics(SemanticContext* context) override;
    base::core::SmartPtr<Type> getType() const override;
    // The receiver (in parentheses when it binds less tightly or is a number), ".", the name.
    void print(base::core::OutputStream& output) const override;
};

#define OLVEST_BUILTIN_ACCESS(Class)                                                                         \
    class Class : public BuiltinMemberAccess                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        using BuiltinMemberAccess::BuiltinMemberAccess;                                                      \
        base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) override;            \
    };

// The "string" member of int32, int64, double, float and bool.
OLVEST_BUILTIN_ACCESS(Int32ToStringExpression)
OLVEST_BUILTIN_ACCESS(Int64ToStringExpression)
OLVEST_BUILTIN_ACCESS(DoubleToStringExpression)
OLVEST_BUILTIN_ACCESS(FloatToStringExpression)
OLVEST_BUILTIN_ACCESS(BoolToStringExpression)
// "round_int32" of double.
OLVEST_BUILTIN_ACCESS(RoundDoubleToInt32Expression)
// "double" of float.
OLVEST_BUILTIN_ACCESS(FloatToDoubleExpression)
// The int32 type's conversions to double, float and int64.
OLVEST_BUILTIN_ACCESS(Int32ToDoubleExpression)
OLVEST_BUILTIN_ACCESS(Int32ToFloatExpression)
OLVEST_BUILTIN_ACCESS(Int32ToInt64Expression)
// The "value" attribute of a value type: reads the value holder (an attribute or one-to-one
// relationship handle) the receiver yields.
OLVEST_BUILTIN_ACCESS(GetValueExpression)

#undef OLVEST_BUILTIN_ACCESS

// The "value" operation of a value type: stores its argument into the value holder the receiver
// yields. Without an argument there is nothing to set, and evaluating it fails.
class SetValueExpression : public BuiltinMemberAccess
{
public:
    using BuiltinMemberAccess::BuiltinMemberAccess;
    base::core::SmartPtr<base::core::Object> accept(ExpressionEvaluator& evaluator) override;

    Expression* getArgument() const noexcept { return argument_.get(); }
    void setArgument(Expression* argument) { argument_.assign(argument); }

private:
    base::core::SmartPtr<Expression> argument_;
};

} // namespace olvest::core
