#pragma once

#include "olvest/core/types/ExpressionEvaluator.h"
#include "olvest/core/types/SemanticContext.h"

#include <map>

namespace olvest::core {

class Expression;
class ModelObject;

// A named value of an evaluation.
class LocalVariable : public base::core::Object
{
public:
    LocalVariable(const base::core::String& name, Type* type, base::core::Object* value);
    ~LocalVariable() override;

    base::core::Object* getValue() const noexcept { return value_.get(); }
    void setValue(base::core::Object* value) { value_.assign(value); }
    base::core::String getName() const { return name_; }
    Type* getType() const noexcept { return type_.get(); }

private:
    base::core::String name_;
    base::core::SmartPtr<Type> type_;
    base::core::SmartPtr<base::core::Object> value_;
};

// Evaluates expressions for one object (whose invariants are checked), with local variables.
class EvaluationContext : public base::core::Object
{
public:
    // Computes the value of each kind of expression, boxed: numbers as base::core::Int32, Int64,
    // Double and Float, bools as the shared BoolObjects, texts as Value<String>. Numbers print as
    // the string builder prints them (decimal; reals with "%g" and ".0"); a double rounds to the
    // nearest int32, halves away from zero. "value" reads and sets a value holder: an attribute or
    // one-to-one relationship handle. A value of the wrong kind, a rounding out of the int32 range
    // or a SetValueExpression without argument throws ExpressionEvaluationException.
    class Evaluator : public ExpressionEvaluator
    {
    public:
        Result evaluateStringLiteral(StringLiteral* expression) override;
        Result evaluateInt32Literal(Int32Literal* expression) override;
        Result evaluateInt64Literal(Int64Literal* expression) override;
        Result evaluateDoubleLiteral(DoubleLiteral* expression) override;
        Result evaluateFloatLiteral(FloatLiteral* expression) override;
        Result evaluateInt32ToString(Int32ToStringExpression* expression) override;
        Result evaluateInt64ToString(Int64ToStringExpression* expression) override;
        Result evaluateDoubleToString(DoubleToStringExpression* expression) override;
        Result evaluateFloatToString(FloatToStringExpression* expression) override;
        Result evaluateBoolToString(BoolToStringExpression* expression) override;
        Result evaluateRoundDoubleToInt32(RoundDoubleToInt32Expression* expression) override;
        Result evaluateFloatToDouble(FloatToDoubleExpression* expression) override;
        Result evaluateInt32ToDouble(Int32ToDoubleExpression* expression) override;
        Result evaluateInt32ToFloat(Int32ToFloatExpression* expression) override;
        Result evaluateInt32ToInt64(Int32ToInt64Expression* expression) override;
        Result evaluateGetValue(GetValueExpression* expression) override;
        Result evaluateSetValue(SetValueExpression* expression) override;
    };

    explicit EvaluationContext(ModelObject* object);
    ~EvaluationContext() override;

    virtual SemanticContext* getSemanticContext() const { return semanticContext_.get(); }
    // Null; nothing sets it.
    virtual void* getOpaque() const { return opaque_; }
    virtual ModelObject* getObject() const { return object_.get(); }
    // A variable with that value, also declared in the semantic context.
    virtual void declareVariable(const base::core::String& name, Type* type, base::core::Object* value);
    virtual void addVariable(LocalVariable* variable);
    virtual LocalVariable* findVariable(const base::core::String& name) const;
    // Not implemented: reports so and answers null.
    virtual base::core::Object* resolveName(const base::core::String& name);
    // The expression's value. ExpressionEvaluationException passes on; any other exception of the
    // family is an internal error, reported as an illegal state, and the answer is null.
    virtual base::core::SmartPtr<base::core::Object> evaluate(Expression* expression);

private:
    base::core::SmartPtr<ModelObject> object_;
    std::map<base::core::String, base::core::SmartPtr<LocalVariable>> variables_;
    Evaluator evaluator_;
    base::core::SmartPtr<SemanticContext> semanticContext_;
    void* opaque_ = nullptr;
};

} // namespace olvest::core
