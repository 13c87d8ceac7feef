/*
 * Evaluates expression trees by double dispatch: a node's accept calls the evaluator operation for
 * its class, and member accesses evaluate their receiver the same way before they convert or use
 * its boxed result. EvaluationContext::evaluate is the entry point; it lets evaluation failures
 * reach the caller and reports other framework exceptions. The context also keeps local variables,
 * and declareVariable mirrors each in a SemanticContext that knows names and types but no values.
 * Printing walks the same tree and supplies the text for failure messages.
 */
#include "olvest/core/Expression.h"

#include "olvest/core/Attribute.h"
#include "olvest/core/ClassDefinition.h"
#include "olvest/core/EvaluationContext.h"
#include "olvest/core/ExpressionException.h"
#include "olvest/core/IllegalState.h"
#include "olvest/core/MemberAccess.h"
#include "olvest/core/ModelObject.h"
#include "olvest/core/OneToOneRelationship.h"
#include "olvest/core/PrimitiveTypes.h"

#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Integer.h"
#include "base/core/Number.h"
#include "base/core/StringBuilder.h"
#include "base/core/StringOutputStream.h"

#include <cmath>
#include <limits>

namespace olvest::core {

namespace {

using Result = ExpressionEvaluator::Result;

base::core::SmartPtr<base::core::Value<base::core::String>> boxString(const base::core::String& text)
{
    return base::core::makeCounted<base::core::Value<base::core::String>>(text);
}

// Puts the printed expression into the message, so a receiver that is no number gives "A number
// was expected in " followed by that node's text. It never returns, so callers can use a checked
// pointer afterwards or end without a return statement.
[[noreturn]] void failEvaluation(const char* what, const Expression* expression)
{
    base::core::StringBuilder text(what);
    text.append(" in ");
    text.appendString(expression->toString());
    throw ExpressionEvaluationException(text.toString());
}

// The receiver's value as a number.
base::core::Number* numberOf(const Result& value, const Expression* expression)
{
    // A null result fails the cast as well. The pointer returned does not keep the box alive, so
    // it may be used only while value exists.
    auto* number = dynamic_cast<base::core::Number*>(value.get());
    if (!number)
        failEvaluation("A number was expected", expression);
    return number;
}

// The receiver's value as an integer.
base::core::Integer* integerOf(const Result& value, const Expression* expression)
{
    // The same lifetime rule as in numberOf applies; a number that is not an Integer box is
    // refused here.
    auto* number = dynamic_cast<base::core::Integer*>(value.get());
    if (!number)
        failEvaluation("An integer was expected", expression);
    return number;
}

// This is the recursive step: the receiver's accept calls back into the evaluator, so a chain is
// worked out from its innermost receiver outwards.
Result receiverValue(ExpressionEvaluator& evaluator, MemberAccess* access)
{
    return access->getReceiver()->accept(evaluator);
}

// Serves the float kinds too; a float is widened to double on the way in, which does not change
// its value.
base::core::String doubleText(double value)
{
    base::core::StringBuilder text;
    text.appendDouble(value);
    return text.toString();
}

} // namespace

base::core::String Expression::toString() const
{
    base::core::StringOutputStream output;
    try {
        print(output);
    } catch (const base::core::Exception&) {
        // If the report returns, the caller still gets the text written before printing failed.
        static ReportSite site{"Expression", __LINE__};
        reportIllegalState("Exception should not be thrown", site);
    }
    return output.toString();
}

// The text is boxed once here, whereas evaluating a numeric literal makes a new box on each call.
StringLiteral::StringLiteral(const base::core::String& text) : value_(boxString(text)) {}

base::core::SmartPtr<Type> StringLiteral::getType() const
{
    return base::core::SmartPtr<Type>(StringType::instance());
}

void StringLiteral::print(base::core::OutputStream& output) const
{
    output.writeCharacter('"');
    output.writeCharacters(value_->value());
    output.writeCharacter('"');
}

Result StringLiteral::accept(ExpressionEvaluator& evaluator)
{
    return evaluator.evaluateStringLiteral(this);
}

// Printing is shared by the numeric kinds, which differ in how getText formats their value.
void NumericLiteral::print(base::core::OutputStream& output) const
{
    output.writeCharacters(getText());
}

base::core::String Int32Literal::getText() const
{
    base::core::StringBuilder text;
    text.appendInt(getValue());
    return text.toString();
}

base::core::SmartPtr<Type> Int32Literal::getType() const
{
    return base::core::SmartPtr<Type>(Int32Type::instance());
}

Result Int32Literal::accept(ExpressionEvaluator& evaluator)
{
    return evaluator.evaluateInt32Literal(this);
}

base::core::String Int64Literal::getText() const
{
    base::core::StringBuilder text;
    text.appendInt64(getValue());
    return text.toString();
}

base::core::SmartPtr<Type> Int64Literal::getType() const
{
    return base::core::SmartPtr<Type>(Int64Type::instance());
}

Result Int64Literal::accept(ExpressionEvaluator& evaluator)
{
    return evaluator.evaluateInt64Literal(this);
}

base::core::String DoubleLiteral::getText() const
{
    return doubleText(getValue());
}

base::core::SmartPtr<Type> DoubleLiteral::getType() const
{
    return base::core::SmartPtr<Type>(DoubleType::instance());
}

Result DoubleLiteral::accept(ExpressionEvaluator& evaluator)
{
    return evaluator.evaluateDoubleLiteral(this);
}

base::core::String FloatLiteral::getText() const
{
    return doubleText(getValue());
}

base::core::SmartPtr<Type> FloatLiteral::getType() const
{
    return base::core::SmartPtr<Type>(FloatType::instance());
}

Result FloatLiteral::accept(ExpressionEvaluator& evaluator)
{
    return evaluator.evaluateFloatLiteral(this);
}

MemberAccess::MemberAccess(Expression* receiver, TypeMemberDefinition* member)
    : receiver_(receiver), member_(member)
{
}

MemberAccess::~MemberAccess() = default;

// A caller that runs the check on such a node gets a report and null, not the node itself.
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
    // A receiver with precedence below 14 is enclosed so that the operator applies to the whole of
    // it. A numeric literal is enclosed whatever its precedence: 5 prints as (5) before the
    // operator and the member name.
    bool enclose = receiver->getPrecedence() < 14 || dynamic_cast<NumericLiteral*>(receiver);
    if (enclose)
        output.writeCharacter('(');
    receiver->print(output);
    if (enclose)
        output.writeCharacter(')');
    output.writeCharacters(getOperator());
    output.writeCharacters(getMemberName());
}

// Inside each accept, this has the concrete class, so the operation receives the node without a
// cast. A class added to the list needs an evaluator operation that takes its pointer.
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

Result ExpressionEvaluator::evaluateStringLiteral(StringLiteral* expression)
{
    return expression->getValue();
}

Result ExpressionEvaluator::evaluateInt32Literal(Int32Literal* expression)
{
    return base::core::makeCounted<base::core::Int32>(expression->getValue());
}

Result ExpressionEvaluator::evaluateInt64Literal(Int64Literal* expression)
{
    return base::core::makeCounted<base::core::Int64>(expression->getValue());
}

Result ExpressionEvaluator::evaluateDoubleLiteral(DoubleLiteral* expression)
{
    return base::core::makeCounted<base::core::Double>(expression->getValue());
}

Result ExpressionEvaluator::evaluateFloatLiteral(FloatLiteral* expression)
{
    return base::core::makeCounted<base::core::Float>(expression->getValue());
}

Result ExpressionEvaluator::evaluateInt32ToString(Int32ToStringExpression* expression)
{
    base::core::StringBuilder text;
    // The receiver's box is a temporary that lives to the end of this statement. The number must
    // be read within it, because the pointer from integerOf holds no reference.
    text.appendInt(integerOf(receiverValue(*this, expression), expression)->int32Value());
    return boxString(text.toString());
}

Result ExpressionEvaluator::evaluateInt64ToString(Int64ToStringExpression* expression)
{
    base::core::StringBuilder text;
    text.appendInt64(integerOf(receiverValue(*this, expression), expression)->int64Value());
    return boxString(text.toString());
}

Result ExpressionEvaluator::evaluateDoubleToString(DoubleToStringExpression* expression)
{
    return boxString(doubleText(numberOf(receiverValue(*this, expression), expression)->doubleValue()));
}

Result ExpressionEvaluator::evaluateFloatToString(FloatToStringExpression* expression)
{
    return boxString(doubleText(numberOf(receiverValue(*this, expression), expression)->floatValue()));
}

Result ExpressionEvaluator::evaluateBoolToString(BoolToStringExpression* expression)
{
    // Kept in a local because box points into it and is used over several statements.
    Result value = receiverValue(*this, expression);
    auto* box = dynamic_cast<base::core::BoolObject*>(value.get());
    if (!box)
        failEvaluation("A bool was expected", expression);
    return boxString(box->value() ? "true" : "false");
}

Result ExpressionEvaluator::evaluateRoundDoubleToInt32(RoundDoubleToInt32Expression* expression)
{
    const double value = numberOf(receiverValue(*this, expression), expression)->doubleValue();
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // The range is tested after rounding, so 2147483647.4 passes as 2147483647, while 2147483647.5
    // becomes 2147483648 and fails. The negated test also refuses NaN, for which the comparisons
    // are false. Casting any of these refused values to int32 would be undefined.
    if (!(rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        failEvaluation("The value does not round to an int32", expression);
    return base::core::makeCounted<base::core::Int32>(static_cast<std::int32_t>(rounded));
}

Result ExpressionEvaluator::evaluateFloatToDouble(FloatToDoubleExpression* expression)
{
    // The widening is exact, so the result keeps the float's own rounding: 0.1f becomes about
    // 0.1000000015, not the double 0.1.
    return base::core::makeCounted<base::core::Double>(
        numberOf(receiverValue(*this, expression), expression)->floatValue());
}

Result ExpressionEvaluator::evaluateInt32ToDouble(Int32ToDoubleExpression* expression)
{
    // Exact for every int32, since a double has 53 significant bits.
    return base::core::makeCounted<base::core::Double>(
        integerOf(receiverValue(*this, expression), expression)->int32Value());
}

Result ExpressionEvaluator::evaluateInt32ToFloat(Int32ToFloatExpression* expression)
{
    // A float has 24 significant bits, so large values may be rounded: 16777217 becomes 16777216.
    return base::core::makeCounted<base::core::Float>(
        static_cast<float>(integerOf(receiverValue(*this, expression), expression)->int32Value()));
}

Result ExpressionEvaluator::evaluateInt32ToInt64(Int32ToInt64Expression* expression)
{
    // The value widens with its sign, so -1 stays -1.
    return base::core::makeCounted<base::core::Int64>(
        integerOf(receiverValue(*this, expression), expression)->int32Value());
}

Result ExpressionEvaluator::evaluateGetValue(GetValueExpression* expression)
{
    // The receiver must yield the member's handle, not its value; holder keeps that handle alive
    // while it is read.
    Result holder = receiverValue(*this, expression);
    if (auto* attribute = dynamic_cast<Attribute*>(holder.get()))
        return attribute->getBoxedValue();
    // The target itself is the result, and a null target gives a null result, not a failure.
    if (auto* relationship = dynamic_cast<OneToOneRelationship*>(holder.get()))
        return Result(relationship->getTarget());
    failEvaluation("A value holder was expected", expression);
}

Result ExpressionEvaluator::evaluateSetValue(SetValueExpression* expression)
{
    // Tested before anything is evaluated, so a missing argument fails without running the
    // receiver.
    if (!expression->getArgument())
        failEvaluation("Nothing to set", expression);
    Result holder = receiverValue(*this, expression);
    // The argument runs after the receiver and before the store, so a set nested in the argument
    // takes effect before this one.
    Result value = expression->getArgument()->accept(*this);
    if (auto* attribute = dynamic_cast<Attribute*>(holder.get())) {
        attribute->setBoxedValue(value.get());
        // Setting has no value of its own, so a null result is normal here.
        return nullptr;
    }
    if (auto* relationship = dynamic_cast<OneToOneRelationship*>(holder.get())) {
        // A null value is passed on as a null target.
        relationship->setTarget(dynamic_cast<ModelObject*>(value.get()));
        return nullptr;
    }
    failEvaluation("A value holder was expected", expression);
}

LocalVariableDeclaration::~LocalVariableDeclaration() = default;

SemanticContext::SemanticContext(ClassDefinition* classDefinition) : classDefinition_(classDefinition) {}

SemanticContext::~SemanticContext() = default;

Model* SemanticContext::getModel() const
{
    // A context made without a class has no model.
    return classDefinition_ ? classDefinition_->getModel() : nullptr;
}

void SemanticContext::declare(const base::core::String& name, Type* type)
{
    addDeclaration(new LocalVariableDeclaration(name, type));
}

void SemanticContext::addDeclaration(LocalVariableDeclaration* declaration)
{
    // Declaring a name again replaces its earlier declaration.
    declarations_[declaration->getName()].assign(declaration);
}

LocalVariableDeclaration* SemanticContext::findDeclaration(const base::core::String& name) const
{
    auto entry = declarations_.find(name);
    // The pointer is borrowed from the map, so it should not be kept across a new declaration of
    // the same name.
    return entry == declarations_.end() ? nullptr : entry->second.get();
}

LocalVariable::LocalVariable(const base::core::String& name, Type* type, base::core::Object* value)
    : name_(name), type_(type), value_(value)
{
}

LocalVariable::~LocalVariable() = default;

// The object must not be null, because its definition is read at once to set up the semantic
// context.
EvaluationContext::EvaluationContext(ModelObject* object)
    : object_(object), evaluator_(this), semanticContext_(new SemanticContext(object->getDefinition()))
{
}

EvaluationContext::~EvaluationContext() = default;

void EvaluationContext::declareVariable(const base::core::String& name, Type* type, base::core::Object* value)
{
    // Both sides are filled together: the variable with its value for evaluation, the name and
    // type for the semantic context. Calling addVariable alone leaves the semantic context unaware
    // of the name.
    addVariable(new LocalVariable(name, type, value));
    semanticContext_->declare(name, type);
}

void EvaluationContext::addVariable(LocalVariable* variable)
{
    // The variable's own name is the key, so a second variable of that name replaces the first.
    variables_[variable->getName()].assign(variable);
}

LocalVariable* EvaluationContext::findVariable(const base::core::String& name) const
{
    auto entry = variables_.find(name);
    // An unknown name gives null, which differs from a known variable that holds a null value.
    return entry == variables_.end() ? nullptr : entry->second.get();
}

base::core::Object* EvaluationContext::resolveName(const base::core::String&)
{
    static ReportSite site{"EvaluationContext", __LINE__};
    reportFailure("Not implemented", site);
    return nullptr;
}

base::core::SmartPtr<base::core::Object> EvaluationContext::evaluate(Expression* expression)
{
    try {
        return expression->accept(evaluator_);
    } catch (const ExpressionEvaluationException&) {
        // Passed on unchanged so that the caller can handle a failed evaluation. Handlers are
        // tried in order, so the two that rethrow must stay ahead of the general one, which would
        // turn these exceptions into an illegal state report.
        throw;
    } catch (const base::core::AssertionFailedException&) {
        throw; // a report already made inside the evaluation
    } catch (const base::core::Exception& failure) {
        // Other framework exceptions end here with their message in the report. If the report
        // returns, the caller gets null, which a set or an empty value gives as well, so null
        // alone does not show a failure.
        static ReportSite site{"EvaluationContext", __LINE__};
        reportIllegalState(failure.getMessage(), site);
        return nullptr;
    }
}

} // namespace olvest::core
