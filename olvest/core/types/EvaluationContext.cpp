/*
 * Evaluates an expression tree for one model object. EvaluationContext::evaluate hands the
 * evaluator to the root expression, whose accept leads back to an evaluator method; conversions
 * and value access first evaluate their receiver the same way, so results flow from the innermost
 * expression outwards as counted boxes. A box's type is checked with a dynamic cast before its
 * value is used, and a mismatch raises an ExpressionEvaluationException. Local variables are kept
 * by name beside a semantic context that knows their types.
 */
#include "olvest/core/types/EvaluationContext.h"

#include "olvest/core/errors/ExpressionException.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/members/Member.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/types/MemberAccess.h"

#include "base/core/Assertion.h"
#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Integer.h"
#include "base/core/Number.h"
#include "base/core/StringBuilder.h"

#include <cmath>
#include <limits>

namespace olvest::core {

namespace {

using base::core::doubleText;

using Result = ExpressionEvaluator::Result;

base::core::SmartPtr<base::core::Value<base::core::String>> boxString(const base::core::String& text)
{
    return base::core::makeCounted<base::core::Value<base::core::String>>(text);
}

[[noreturn]] void failEvaluation(const char* what, const Expression* expression)
{
    // The message reads "<what> in <expression>", so it names the failing step and not the whole
    // tree. Callers rely on this never returning: they use the checked pointer right after it.
    base::core::StringBuilder text(what);
    text.append(" in ");
    text.appendString(expression->toString());
    throw ExpressionEvaluationException(text.toString());
}

// The receiver's value as a number.
base::core::Number* numberOf(const Result& value, const Expression* expression)
{
    // The cast gives null for an empty result as well, so a receiver without a value fails here
    // too. The returned pointer is borrowed from the box in value: callers passing a temporary
    // result must read the number within the same full expression, before the box is released.
    auto* number = dynamic_cast<base::core::Number*>(value.get());
    if (!number)
        failEvaluation("A number was expected", expression);
    return number;
}

// The receiver's value as an integer.
base::core::Integer* integerOf(const Result& value, const Expression* expression)
{
    // Stricter than numberOf: a number that is not an Integer is refused instead of being
    // truncated. The pointer is borrowed in the same way.
    auto* number = dynamic_cast<base::core::Integer*>(value.get());
    if (!number)
        failEvaluation("An integer was expected", expression);
    return number;
}

Result receiverValue(ExpressionEvaluator& evaluator, MemberAccess* access)
{
    // Uses the same evaluator for the nested expression; a failure in there propagates and names
    // the inner expression.
    return access->getReceiver()->accept(evaluator);
}

} // namespace

Result EvaluationContext::Evaluator::evaluateStringLiteral(StringLiteral* expression)
{
    return expression->getValue();
}

Result EvaluationContext::Evaluator::evaluateInt32Literal(Int32Literal* expression)
{
    return base::core::makeCounted<base::core::Int32>(expression->getValue());
}

Result EvaluationContext::Evaluator::evaluateInt64Literal(Int64Literal* expression)
{
    return base::core::makeCounted<base::core::Int64>(expression->getValue());
}

Result EvaluationContext::Evaluator::evaluateDoubleLiteral(DoubleLiteral* expression)
{
    return base::core::makeCounted<base::core::Double>(expression->getValue());
}

Result EvaluationContext::Evaluator::evaluateFloatLiteral(FloatLiteral* expression)
{
    return base::core::makeCounted<base::core::Float>(expression->getValue());
}

Result EvaluationContext::Evaluator::evaluateInt32ToString(Int32ToStringExpression* expression)
{
    base::core::StringBuilder text;
    text.appendInt(integerOf(receiverValue(*this, expression), expression)->int32Value());
    return boxString(text.toString());
}

Result EvaluationContext::Evaluator::evaluateInt64ToString(Int64ToStringExpression* expression)
{
    base::core::StringBuilder text;
    text.appendInt64(integerOf(receiverValue(*this, expression), expression)->int64Value());
    return boxString(text.toString());
}

Result EvaluationContext::Evaluator::evaluateDoubleToString(DoubleToStringExpression* expression)
{
    return boxString(doubleText(numberOf(receiverValue(*this, expression), expression)->doubleValue()));
}

Result EvaluationContext::Evaluator::evaluateFloatToString(FloatToStringExpression* expression)
{
    return boxString(doubleText(numberOf(receiverValue(*this, expression), expression)->floatValue()));
}

Result EvaluationContext::Evaluator::evaluateBoolToString(BoolToStringExpression* expression)
{
    Result value = receiverValue(*this, expression);
    auto* box = dynamic_cast<base::core::BoolObject*>(value.get());
    if (!box)
        failEvaluation("A bool was expected", expression);
    return boxString(box->value() ? "true" : "false");
}

Result EvaluationContext::Evaluator::evaluateRoundDoubleToInt32(RoundDoubleToInt32Expression* expression)
{
    const double value = numberOf(receiverValue(*this, expression), expression)->doubleValue();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // The range is tested before the cast, which would be undefined for a value outside int32.
    // Writing the test as a negated "inside" also refuses NaN, for which both comparisons are
    // false. 2147483647.4 rounds to the maximum and passes; 2147483647.5 rounds to 2147483648 and
    // fails.
    if (!(rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        failEvaluation("The value does not round to an int32", expression);
    return base::core::makeCounted<base::core::Int32>(static_cast<std::int32_t>(rounded));
}

Result EvaluationContext::Evaluator::evaluateFloatToDouble(FloatToDoubleExpression* expression)
{
    return base::core::makeCounted<base::core::Double>(
        numberOf(receiverValue(*this, expression), expression)->floatValue());
}

Result EvaluationContext::Evaluator::evaluateInt32ToDouble(Int32ToDoubleExpression* expression)
{
    return base::core::makeCounted<base::core::Double>(
        integerOf(receiverValue(*this, expression), expression)->int32Value());
}

Result EvaluationContext::Evaluator::evaluateInt32ToFloat(Int32ToFloatExpression* expression)
{
    // A float holds 24 significant bits, so large values may lose precision: 16777217 becomes
    // 16777216.
    return base::core::makeCounted<base::core::Float>(
        static_cast<float>(integerOf(receiverValue(*this, expression), expression)->int32Value()));
}

Result EvaluationContext::Evaluator::evaluateInt32ToInt64(Int32ToInt64Expression* expression)
{
    return base::core::makeCounted<base::core::Int64>(
        integerOf(receiverValue(*this, expression), expression)->int32Value());
}

Result EvaluationContext::Evaluator::evaluateGetValue(GetValueExpression* expression)
{
    // Held in a local so that the property stays alive while its value is read.
    Result holder = receiverValue(*this, expression);
    auto* property = dynamic_cast<Property*>(holder.get());
    if (!property || !property->holdsValue())
        failEvaluation("A value holder was expected", expression);
    return property->getHeldValue();
}

Result EvaluationContext::Evaluator::evaluateSetValue(SetValueExpression* expression)
{
    // Checked first, so that without an argument neither side is evaluated.
    if (!expression->getArgument())
        failEvaluation("Nothing to set", expression);
    // The receiver is evaluated before the argument, and its type is checked only after both, so a
    // failure inside the argument is raised ahead of a wrong receiver.
    Result holder = receiverValue(*this, expression);
    Result value = expression->getArgument()->accept(*this);
    auto* property = dynamic_cast<Property*>(holder.get());
    if (!property || !property->holdsValue())
        failEvaluation("A value holder was expected", expression);
    property->setHeldValue(value.get());
    // Setting yields no value; a conversion applied to this result would fail its type check.
    return nullptr;
}

LocalVariable::LocalVariable(const base::core::String& name, Type* type, base::core::Object* value)
    : name_(name), type_(type), value_(value)
{
}

LocalVariable::~LocalVariable() = default;

// The object must not be null, as its definition is read here to build the semantic context.
EvaluationContext::EvaluationContext(ModelObject* object)
    : object_(object), semanticContext_(base::core::makeCounted<SemanticContext>(object->getDefinition()))
{
}

EvaluationContext::~EvaluationContext() = default;

void EvaluationContext::declareVariable(const base::core::String& name, Type* type, base::core::Object* value)
{
    // Both steps belong together: the first stores the value for lookup, the second tells the
    // semantic context the name and type. addVariable alone does only the first.
    addVariable(new LocalVariable(name, type, value));
    semanticContext_->declare(name, type);
}

void EvaluationContext::addVariable(LocalVariable* variable)
{
    // A variable already stored under this name is replaced.
    variables_[variable->getName()].assign(variable);
}

LocalVariable* EvaluationContext::findVariable(const base::core::String& name) const
{
    // Uses find because indexing would add an empty entry for an unknown name. The result is
    // borrowed from the map.
    auto entry = variables_.find(name);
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
        // Already names the expression that failed, so it passes unchanged. This handler and the
        // next must stay ahead of the general one below, which would report such failures a second
        // time.
        throw;
    } catch (const base::core::AssertionFailedException&) {
        throw; // a report already made inside the evaluation
    } catch (const base::core::Exception& failure) {
        static ReportSite site{"EvaluationContext", __LINE__};
        // Other framework exceptions become an illegal-state report that carries their message.
        // The null result is reached only if the report returns instead of throwing.
        reportIllegalState(failure.getMessage(), site);
        return nullptr;
    }
}
} // namespace olvest::core
