/*
 * Implements what all operation definitions share: their type and handles, the passing on of
 * calls, and the checking of arguments. Calls meant for the application go to the change recorder
 * of the object's document. For calls that run here, an invoke implementation first uses
 * checkInvocation and then reads each argument by position, and each refusal is an
 * IllegalArgumentException whose text names the operation and its class. The order in which
 * parameters were added is the order of the arguments.
 */
#include "olvest/core/operations/OperationDefinition.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/operations/Operation.h"
#include "olvest/core/types/PrimitiveTypes.h"
#include "olvest/core/types/ValueType.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// " for operation <name> in class <qualified owner name>"
void appendWhere(base::core::StringBuilder& text, const OperationDefinition* operation)
{
    // Starts with a space, so callers append it directly to their opening words: "Cannot invoke
    // for operation x in class y on null".
    text.append(" for operation ");
    text.appendString(operation->getName());
    text.append(" in class ");
    if (const ClassDefinition* owner = operation->getOwnerClass())
        text.appendString(owner->getQualifiedName());
}

} // namespace

OperationDefinition::OperationDefinition(const OperationFacts& facts)
    : MemberDefinition(facts.name, facts.id, facts.declaringClass), reducible_(facts.reducible)
{
}

OperationDefinition::~OperationDefinition() = default;

base::core::SmartPtr<Type> OperationDefinition::getType() const
{
    // Built anew on each call, so parameters added later are included.
    std::vector<base::core::SmartPtr<Type>> parameterTypes;
    for (const auto& parameter : parameters_)
        parameterTypes.push_back(parameter->getType());
    return base::core::makeCounted<FunctionType>(std::move(parameterTypes), getReturnType().get());
}

base::core::SmartPtr<Member> OperationDefinition::createMember(ModelObject* object) const
{
    return base::core::makeCounted<Operation>(object, const_cast<OperationDefinition*>(this));
}

ParameterDefinition* OperationDefinition::getParameter(std::size_t index) const
{
    // With two parameters, index 1 is the last and 2 gives null; throwWrongArgument relies on this
    // to leave out the name.
    return index < parameters_.size() ? parameters_[index].get() : nullptr;
}

base::core::SmartPtr<Type> OperationDefinition::getReturnType() const
{
    return base::core::SmartPtr<Type>(VoidType::instance());
}

base::core::SmartPtr<base::core::Object> OperationDefinition::invoke(ModelObject*,
                                                                     const OperationArguments&) const
{
    // Static, so repeated calls report through the same site object. The caller gets null, which
    // is also the normal result of an operation, and so cannot tell from it that nothing ran.
    static ReportSite site{"OperationDefinition", __LINE__};
    reportFailure("Not implemented", site);
    return nullptr;
}

bool OperationDefinition::isReducible(ModelObject*, const OperationArguments&) const
{
    return reducible_;
}

void OperationDefinition::recordInvocation(ModelObject* object, const OperationArguments& arguments) const
{
    // Without a recorder the call is dropped and nothing is reported.
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
        recorder->recordInvocation(object, *this, arguments);
}

void OperationDefinition::invokeAndWait(ModelObject* object, const OperationArguments& arguments) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
        recorder->invokeAndWait(object, *this, arguments);
}

void OperationDefinition::addParameter(ParameterDefinition* parameter)
{
    // The place in this vector is the argument's index, so parameters must be added in declaration
    // order.
    parameters_.emplace_back(parameter);
    parameter->setOperation(this);
}

void OperationDefinition::checkInvocation(const ModelObject* object,
                                          const OperationArguments& arguments) const
{
    // Null is tested first because the class test dereferences object. A definition without an
    // owner class accepts any object that is not null.
    if (!object || (getOwnerClass() && !object->isInstanceOf(getOwnerClass()))) {
        base::core::StringBuilder text("Cannot invoke");
        appendWhere(text, this);
        text.append(" on ");
        text.appendString(object ? object->getDefinition()->getQualifiedName() : base::core::String("null"));
        throw IllegalArgumentException(text.toString());
    }
    // Surplus arguments are refused as well as missing ones: three values for two parameters
    // throw.
    if (arguments.size() != getParameterCount()) {
        base::core::StringBuilder text("Wrong number of arguments");
        appendWhere(text, this);
        text.append(": expected ");
        text.appendInt64(static_cast<std::int64_t>(getParameterCount()));
        text.append(", got ");
        text.appendInt64(static_cast<std::int64_t>(arguments.size()));
        throw IllegalArgumentException(text.toString());
    }
}

const base::core::Object* OperationDefinition::argumentAt(const OperationArguments& arguments,
                                                          std::size_t index) const
{
    // Keeps the read within the vector even if checkInvocation was not called first. A null
    // argument is not missing: it is returned as null, which objectArgument accepts and argument
    // refuses as a wrong kind.
    if (index >= arguments.size()) {
        base::core::StringBuilder text("Missing argument ");
        text.appendInt64(static_cast<std::int64_t>(index));
        appendWhere(text, this);
        throw IllegalArgumentException(text.toString());
    }
    return arguments[index].get();
}

// Also reached for an integer box whose value does not fit: 3000000000 read as std::int32_t ends
// here, so the class named after "got" can be an integer class.
void OperationDefinition::throwWrongArgument(std::size_t index, const char* expected,
                                             const base::core::Object* given) const
{
    base::core::StringBuilder text("Wrong argument ");
    text.appendInt64(static_cast<std::int64_t>(index));
    if (const ParameterDefinition* parameter = getParameter(index)) {
        text.append(" (");
        text.appendString(parameter->getName());
        text.append(")");
    }
    appendWhere(text, this);
    text.append(": expected ");
    text.append(expected);
    text.append(", got ");
    // A null argument has no class to name, so the word null stands in its place.
    text.appendString(given ? base::core::Object::className(*given) : base::core::String("null"));
    throw IllegalArgumentException(text.toString());
}

} // namespace olvest::core
