#pragma once

#include "olvest/core/types/Type.h"

namespace olvest::core {

// The process-wide types of plain values. Each is one shared instance, created on first use and
// kept until exit; compare them by identity. toString answers the name ("int32", "bool[]", ...).

class PrimitiveType : public Type
{
public:
    explicit PrimitiveType(const char* name) : name_(name) {}

    base::core::String toString() const override { return name_; }
    // Same instance; int32 and float widen (below).
    bool isAssignableTo(const Type* target) const override { return equals(target); }

private:
    base::core::String name_;
};

class NumericType : public PrimitiveType
{
public:
    using PrimitiveType::PrimitiveType;
    // "string": a string literal of a numeric literal's text, else the kind's to-string expression.
    base::core::SmartPtr<Expression>
    createConvertToStringExpression(Expression* value, TypeMemberDefinition* member) const override;
};

class IntegerType : public NumericType
{
public:
    using NumericType::NumericType;
};

class RealType : public NumericType
{
public:
    using NumericType::NumericType;
};

// Widens to int64, float and double, through one conversion member per target.
class Int32Type : public IntegerType
{
public:
    static Int32Type* instance();

    bool isAssignableTo(const Type* target) const override;
    // "string", then the conversions to double, float and int64.
    void collectMembers(TypeMembers& members) const override;
    base::core::SmartPtr<Expression> createTypeConversion(Expression* value,
                                                          const Type* target) const override;

private:
    Int32Type();
    // To double, float and int64, in that order.
    TypeMembers conversions_;
};

class Int64Type : public IntegerType
{
public:
    static Int64Type* instance();

private:
    Int64Type() : IntegerType("int64") {}
};

// Offers "round_int32" (reported as a double, as the member always was).
class DoubleType : public RealType
{
public:
    class RoundInt32Attribute;

    static DoubleType* instance();
    void collectMembers(TypeMembers& members) const override;

private:
    DoubleType() : RealType("double") {}
};

// Widens to double through its "double" member.
class FloatType : public RealType
{
public:
    class DoubleAttributeDefinition;

    static FloatType* instance();
    bool isAssignableTo(const Type* target) const override;
    void collectMembers(TypeMembers& members) const override;
    base::core::SmartPtr<Expression> createTypeConversion(Expression* value,
                                                          const Type* target) const override;

private:
    FloatType();
    base::core::SmartPtr<TypeMemberDefinition> doubleMember_;
};

class BoolType : public PrimitiveType
{
public:
    static BoolType* instance();
    base::core::SmartPtr<Expression>
    createConvertToStringExpression(Expression* value, TypeMemberDefinition* member) const override;

private:
    BoolType() : PrimitiveType("bool") {}
};

class StringType : public PrimitiveType
{
public:
    static StringType* instance();

private:
    StringType() : PrimitiveType("string") {}
};

// Base of the eight array types; arrays are indexed by int32.
class ArrayType : public PrimitiveType
{
public:
    using PrimitiveType::PrimitiveType;
    virtual base::core::SmartPtr<Type> getIndexType() const;
};

#define OLVEST_ARRAY_TYPE(Class, name)                                                                       \
    class Class : public ArrayType                                                                           \
    {                                                                                                        \
    public:                                                                                                  \
        static Class* instance();                                                                            \
                                                                                                             \
    private:                                                                                                 \
        Class() : ArrayType(name) {}                                                                         \
    };

OLVEST_ARRAY_TYPE(BoolArrayType, "bool[]")
OLVEST_ARRAY_TYPE(ByteArrayType, "byte[]")
OLVEST_ARRAY_TYPE(Int16ArrayType, "int16[]")
OLVEST_ARRAY_TYPE(Int32ArrayType, "int32[]")
OLVEST_ARRAY_TYPE(Int64ArrayType, "int64[]")
OLVEST_ARRAY_TYPE(FloatArrayType, "float[]")
OLVEST_ARRAY_TYPE(DoubleArrayType, "double[]")
OLVEST_ARRAY_TYPE(StringArrayType, "string[]")

#undef OLVEST_ARRAY_TYPE

// The result type of operations: nothing. Not instantiable.
class VoidType : public Type
{
public:
    static VoidType* instance();

    base::core::String toString() const override { return "void"; }
    bool isAssignableTo(const Type* target) const override { return equals(target); }
    bool isInstantiable() const override { return false; }

private:
    VoidType() = default;
};

class UUIDType : public Type
{
public:
    static UUIDType* instance();

    base::core::String toString() const override { return "UUID"; }
    bool isAssignableTo(const Type* target) const override { return equals(target); }

private:
    UUIDType() = default;
};

class ModelPathType : public Type
{
public:
    static ModelPathType* instance();

    base::core::String toString() const override { return "model_path"; }
    bool isAssignableTo(const Type* target) const override { return equals(target); }

private:
    ModelPathType() = default;
};

} // namespace olvest::core
