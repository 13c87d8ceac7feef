#pragma once

#include "olvest/core/definitions/Definition.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/operations/ParameterDefinition.h"
#include "olvest/core/types/EnumValue.h"

#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"

#include <vector>

// The parameters of generated operations, and the boxing of a generated stub's arguments.

namespace olvest::core {

// A parameter of one of the framework's primitive types (Int32Type, DoubleType, FloatArrayType,
// ...).
template <class TypeClass> class PrimitiveParameter : public ParameterDefinition
{
public:
    using ParameterDefinition::ParameterDefinition;

    base::core::SmartPtr<Type> getType() const override
    {
        return base::core::SmartPtr<Type>(TypeClass::instance());
    }
};

// A parameter whose values are objects of a class or values of an enumeration: its type is that
// definition's.
class TypedParameter : public ParameterDefinition
{
public:
    TypedParameter(const base::core::String& name, DefinitionWithType* type)
        : ParameterDefinition(name), type_(type)
    {
    }

    base::core::SmartPtr<Type> getType() const override { return type_->getType(); }
    // The class or enumeration definition.
    DefinitionWithType* getTypeDefinition() const noexcept { return type_; }

private:
    DefinitionWithType* type_;
};

// An argument of a generated stub as the recorder takes it: numbers, texts and UUIDs boxed, bools
// as the shared boxes, model objects and enumeration values as they are.
inline base::core::SmartPtr<base::core::Object> boxArgument(bool value)
{
    return base::core::BoolObject::of(value);
}
inline base::core::SmartPtr<base::core::Object> boxArgument(std::int32_t value)
{
    return base::core::makeCounted<base::core::Int32>(value);
}
inline base::core::SmartPtr<base::core::Object> boxArgument(std::int64_t value)
{
    return base::core::makeCounted<base::core::Int64>(value);
}
inline base::core::SmartPtr<base::core::Object> boxArgument(float value)
{
    return base::core::makeCounted<base::core::Float>(value);
}
inline base::core::SmartPtr<base::core::Object> boxArgument(double value)
{
    return base::core::makeCounted<base::core::Double>(value);
}
inline base::core::SmartPtr<base::core::Object> boxArgument(const base::core::String& value)
{
    return base::core::makeCounted<base::core::Value<base::core::String>>(value);
}
inline base::core::SmartPtr<base::core::Object> boxArgument(const base::core::UUID& value)
{
    return base::core::makeCounted<base::core::Value<base::core::UUID>>(value);
}
inline base::core::SmartPtr<base::core::Object> boxArgument(base::core::Object* value)
{
    return base::core::SmartPtr<base::core::Object>(value);
}
template <class E> base::core::SmartPtr<base::core::Object> boxArgument(const std::vector<E>& value)
{
    return base::core::makeCounted<base::core::Vector<E>>(value);
}

} // namespace olvest::core
