/*
 * Gives the literals their text, static type and evaluation step, and gives expressions a shared
 * way to become a string. toString runs the virtual print against a string stream; a numeric
 * literal prints what its getText returns, so the subclasses differ only in formatting, type and
 * evaluator operation. Each accept hands the literal itself to the evaluator, which produces the
 * boxed value.
 */
#include "olvest/core/types/Expression.h"

#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/types/ExpressionEvaluator.h"
#include "olvest/core/types/PrimitiveTypes.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/StringOutputStream.h"

namespace olvest::core {

namespace {

using base::core::doubleText;

using Result = ExpressionEvaluator::Result;

} // namespace

// Collects what print writes. If print throws a base::core::Exception, the failure is reported as
// an illegal state and, when that report returns, the text written so far is still the answer.
// Exceptions outside that family pass through to the caller.
base::core::String Expression::toString() const
{
    base::core::StringOutputStream output;
    try {
        print(output);
    } catch (const base::core::Exception&) {
        static ReportSite site{"Expression", __LINE__};
        reportIllegalState("Exception should not be thrown", site);
    }
    return output.toString();
}

// The text is boxed once, here, so getValue hands out the same box for the literal's whole life.
StringLiteral::StringLiteral(const base::core::String& text)
    : value_(base::core::makeCounted<base::core::Value<base::core::String>>(text))
{
}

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

// Uses the same formatter as DoubleLiteral, so 0.25f and 0.25 give the same text.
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

} // namespace olvest::core
