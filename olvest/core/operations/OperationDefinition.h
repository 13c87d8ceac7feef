#pragma once

#include "olvest/core/definitions/MemberDefinition.h"
#include "olvest/core/definitions/MemberFacts.h"
#include "olvest/core/operations/ParameterDefinition.h"

#include "base/core/BoolObject.h"
#include "base/core/Integer.h"
#include "base/core/Number.h"
#include "base/core/Value.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace olvest::core {

class Operation;

// The arguments of one invocation, by position: boxed values (base::core::Int32, Double,
// Value<String>, ...), model objects, enumeration values or null.
using OperationArguments = std::vector<base::core::SmartPtr<base::core::Object>>;

// A named, numbered call on one object of a class, with typed parameters in order. Operations are
// members like attributes and relationships but are not properties: they take no part in reading,
// writing or cloning. Generated definitions implement invoke (unbox by position, call the object's
// method; OperationField does it); the arguments come from the other process, so invoke checks
// them first (checkInvocation, argument<T>) and refuses a wrong object, count or kind with
// IllegalArgumentException.
class OperationDefinition : public MemberDefinition
{
public:
    explicit OperationDefinition(const OperationFacts& facts);
    ~OperationDefinition() override;

    MemberKind getMemberKind() const override { return MemberKind::operation; }
    OperationDefinition* asOperation() override { return this; }
    // A new FunctionType of the parameter types in order and the return type.
    base::core::SmartPtr<Type> getType() const override;
    // A new Operation handle.
    base::core::SmartPtr<Member> createMember(ModelObject* object) const override;

    virtual const std::vector<base::core::SmartPtr<ParameterDefinition>>& getParameters() const
    {
        return parameters_;
    }
    virtual std::size_t getParameterCount() const { return parameters_.size(); }
    // Null for an index at or above getParameterCount.
    virtual ParameterDefinition* getParameter(std::size_t index) const;
    // The void type: no operation of the schema returns a value.
    virtual base::core::SmartPtr<Type> getReturnType() const;
    // Runs the operation on object; the result is null for every operation of the schema. Here:
    // "Not implemented" is reported and nothing runs.
    virtual base::core::SmartPtr<base::core::Object> invoke(ModelObject* object,
                                                            const OperationArguments& arguments) const;
    // Whether only the latest pending call per object reaches the application: the facts say.
    virtual bool isReducible(ModelObject* object, const OperationArguments& arguments) const;
    // Appends parameter (counted) and makes this its operation.
    virtual void addParameter(ParameterDefinition* parameter);

    // The operation whose pending reducible call must be sent before a call of this one; set once
    // by the generated class definition after its members exist.
    OperationDefinition* getOperationToSendFirst() const noexcept { return operationToSendFirst_; }
    void setOperationToSendFirst(OperationDefinition* operation) noexcept
    {
        operationToSendFirst_ = operation;
    }

    // A call that the application runs: handed, with its arguments boxed in declaration order, to
    // the recorder of object's document, if it has one.
    void recordInvocation(ModelObject* object, const OperationArguments& arguments) const;
    // A call that the application runs and the engine waits for (a synchronous operation): handed
    // to the recorder of object's document, which sends it at once and returns when the
    // application has answered; nothing without a recorder.
    void invokeAndWait(ModelObject* object, const OperationArguments& arguments) const;

    // Throws IllegalArgumentException unless object is an instance of the owner class and
    // arguments holds exactly one value per parameter.
    void checkInvocation(const ModelObject* object, const OperationArguments& arguments) const;
    // The argument at index unboxed as T (std::int32_t, std::int64_t, float, double, bool,
    // base::core::String, base::core::UUID); throws IllegalArgumentException for a missing argument
    // or a box of another kind. Numbers convert between kinds only without loss of the kind:
    // integers take integer boxes, reals take any number.
    template <class T> T argument(const OperationArguments& arguments, std::size_t index) const;
    // The argument at index as an object of class C (a model object or an enumeration value), or
    // null for a null argument; throws IllegalArgumentException for anything else.
    template <class C> C* objectArgument(const OperationArguments& arguments, std::size_t index) const;

private:
    [[noreturn]] void throwWrongArgument(std::size_t index, const char* expected,
                                         const base::core::Object* given) const;
    const base::core::Object* argumentAt(const OperationArguments& arguments, std::size_t index) const;

    std::vector<base::core::SmartPtr<ParameterDefinition>> parameters_;
    OperationDefinition* operationToSendFirst_ = nullptr;
    bool reducible_;
};

template <class T>
T OperationDefinition::argument(const OperationArguments& arguments, std::size_t index) const
{
    const base::core::Object* box = argumentAt(arguments, index);
    if constexpr (std::is_same_v<T, bool>) {
        if (auto* value = dynamic_cast<const base::core::BoolObject*>(box))
            return value->value();
        throwWrongArgument(index, "bool", box);
    } else if constexpr (std::is_integral_v<T>) {
        if (auto* value = dynamic_cast<const base::core::Integer*>(box)) {
            std::int64_t wide = value->int64Value();
            if constexpr (sizeof(T) >= sizeof(std::int64_t))
                return static_cast<T>(wide);
            else if (wide >= std::numeric_limits<T>::min() && wide <= std::numeric_limits<T>::max())
                return static_cast<T>(wide);
        }
        throwWrongArgument(index, sizeof(T) == 8 ? "int64" : "int32", box);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto* value = dynamic_cast<const base::core::Number*>(box))
            return static_cast<T>(value->doubleValue());
        throwWrongArgument(index, sizeof(T) == 4 ? "float" : "double", box);
    } else {
        if (auto* value = dynamic_cast<const base::core::Value<T>*>(box))
            return value->value();
        throwWrongArgument(index, std::is_same_v<T, base::core::String> ? "string" : "UUID", box);
    }
}

template <class C>
C* OperationDefinition::objectArgument(const OperationArguments& arguments, std::size_t index) const
{
    const base::core::Object* box = argumentAt(arguments, index);
    if (!box)
        return nullptr;
    if (auto* object = dynamic_cast<const C*>(box))
        return const_cast<C*>(object);
    throwWrongArgument(index, "object", box);
}

} // namespace olvest::core
