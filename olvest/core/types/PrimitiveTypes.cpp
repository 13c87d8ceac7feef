/*
 * Creates the shared type objects for plain values and the members they offer. Each instance()
 * builds its object on first call in a function-local static, which C++ initialises once even when
 * threads race, and later calls return the same pointer, so types are told apart by address.
 * Conversions run through members: collectMembers lists them, and createTypeConversion finds the
 * one for the target and lets its createAccess build the expression. Creating int32 also creates
 * double, float and int64, so their constructors must not ask for int32 in turn.
 */
#include "olvest/core/types/PrimitiveTypes.h"

#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/types/MemberAccess.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// A process-wide type: one reference is held for the life of the process, so users' releases
// never free it.
template <class T> T* keep(T* type)
{
    // A new object starts at count 0. This takes it to 1, so a SmartPtr raises it to 2 and its
    // release brings it back to 1, not to 0.
    type->addReference();
    return type;
}

// A widening conversion of a number to target ("double", "float", "int64").
class ConversionMember : public BuiltinTypeAttributeDefinition
{
public:
    ConversionMember(const base::core::String& name, Type* target)
        : BuiltinTypeAttributeDefinition(name), target_(target)
    {
    }

    base::core::SmartPtr<Type> getType() const override { return target_; }
    base::core::SmartPtr<Expression> createAccess(Expression* receiver) const override
    {
        // The access expressions take a non-const member pointer while createAccess is const,
        // hence the cast.
        auto* self = const_cast<ConversionMember*>(this);
        if (target_.get() == DoubleType::instance())
            return base::core::makeCounted<Int32ToDoubleExpression>(receiver, self);
        if (target_.get() == FloatType::instance())
            return base::core::makeCounted<Int32ToFloatExpression>(receiver, self);
        // The last case needs no test, because Int32Type builds members for double, float and
        // int64 only. A member for a further target needs its own branch above, or it would yield
        // an int64 expression.
        return base::core::makeCounted<Int32ToInt64Expression>(receiver, self);
    }

private:
    base::core::SmartPtr<Type> target_;
};

} // namespace

// "round_int32" of double: reported as a double.
class DoubleType::RoundInt32Attribute : public BuiltinTypeAttributeDefinition
{
public:
    RoundInt32Attribute() : BuiltinTypeAttributeDefinition("round_int32") {}

    base::core::SmartPtr<Type> getType() const override
    {
        return base::core::SmartPtr<Type>(DoubleType::instance());
    }
    base::core::SmartPtr<Expression> createAccess(Expression* receiver) const override
    {
        return base::core::makeCounted<RoundDoubleToInt32Expression>(receiver,
                                                                     const_cast<RoundInt32Attribute*>(this));
    }
};

// "double" of float.
class FloatType::DoubleAttributeDefinition : public BuiltinTypeAttributeDefinition
{
public:
    DoubleAttributeDefinition() : BuiltinTypeAttributeDefinition("double") {}

    base::core::SmartPtr<Type> getType() const override
    {
        return base::core::SmartPtr<Type>(DoubleType::instance());
    }
    base::core::SmartPtr<Expression> createAccess(Expression* receiver) const override
    {
        return base::core::makeCounted<FloatToDoubleExpression>(receiver,
                                                                const_cast<DoubleAttributeDefinition*>(this));
    }
};

base::core::SmartPtr<Expression>
NumericType::createConvertToStringExpression(Expression* value, TypeMemberDefinition* member) const
{
    // A literal of this kind becomes its text at once; value may be new (count 0), so hold it.
    base::core::SmartPtr<Expression> held(value);
    auto* literal = dynamic_cast<NumericLiteral*>(value);
    // The literal's own type must be this one: the int32 literal 5 asked through int32 becomes the
    // string literal "5", while the double literal 0.5 asked through int32 goes on to
    // Int32ToStringExpression. A new literal that nobody else holds is freed by held on return.
    if (literal && literal->getType().get() == this)
        return base::core::makeCounted<StringLiteral>(literal->getText());
    if (this == Int32Type::instance())
        return base::core::makeCounted<Int32ToStringExpression>(value, member);
    if (this == Int64Type::instance())
        return base::core::makeCounted<Int64ToStringExpression>(value, member);
    if (this == DoubleType::instance())
        return base::core::makeCounted<DoubleToStringExpression>(value, member);
    // Float is the fall-through case, so a further numeric type needs its own branch before this
    // line.
    return base::core::makeCounted<FloatToStringExpression>(value, member);
}

Int32Type::Int32Type() : IntegerType("int32")
{
    // The members are made once and reused by both collectMembers and createTypeConversion, so
    // repeated lookups of "double" give the same object.
    conversions_.emplace_back(new ConversionMember("double", DoubleType::instance()));
    conversions_.emplace_back(new ConversionMember("float", FloatType::instance()));
    conversions_.emplace_back(new ConversionMember("int64", Int64Type::instance()));
}

Int32Type* Int32Type::instance()
{
    static Int32Type* type = keep(new Int32Type());
    return type;
}

bool Int32Type::isAssignableTo(const Type* target) const
{
    return target == this || target == Int64Type::instance() || target == FloatType::instance() ||
           target == DoubleType::instance();
}

void Int32Type::collectMembers(TypeMembers& members) const
{
    IntegerType::collectMembers(members);
    members.insert(members.end(), conversions_.begin(), conversions_.end());
}

base::core::SmartPtr<Expression> Int32Type::createTypeConversion(Expression* value, const Type* target) const
{
    // The target is matched by identity. int32 itself is not in the list, so ask only for a
    // different type: int32 to int32 finds no member and ends in the report below.
    for (const auto& conversion : conversions_) {
        if (conversion->getType().get() == target)
            return conversion->createAccess(value);
    }
    base::core::StringBuilder text("Cannot convert from int32 to ");
    text.appendString(target ? target->toString() : base::core::String("null"));
    static ReportSite site{"Int32Type", __LINE__};
    reportIllegalState(text.toString(), site);
    return nullptr;
}

Int64Type* Int64Type::instance()
{
    static Int64Type* type = keep(new Int64Type());
    return type;
}

DoubleType* DoubleType::instance()
{
    static DoubleType* type = keep(new DoubleType());
    return type;
}

void DoubleType::collectMembers(TypeMembers& members) const
{
    RealType::collectMembers(members);
    // Made anew on each call, so two lookups of "round_int32" give different objects; match this
    // member by name, not by address.
    members.emplace_back(new RoundInt32Attribute());
}

// The "double" member looks up DoubleType only when its getType runs, so creating float does not
// create double.
FloatType::FloatType() : RealType("float"), doubleMember_(new DoubleAttributeDefinition()) {}

FloatType* FloatType::instance()
{
    static FloatType* type = keep(new FloatType());
    return type;
}

bool FloatType::isAssignableTo(const Type* target) const
{
    return target == this || target == DoubleType::instance();
}

void FloatType::collectMembers(TypeMembers& members) const
{
    RealType::collectMembers(members);
    members.push_back(doubleMember_);
}

base::core::SmartPtr<Expression> FloatType::createTypeConversion(Expression* value, const Type* target) const
{
    // Double is the one target served here. Others, float itself included, go to the inherited
    // version, which reports an illegal state.
    if (target == DoubleType::instance())
        return doubleMember_->createAccess(value);
    return RealType::createTypeConversion(value, target);
}

BoolType* BoolType::instance()
{
    static BoolType* type = keep(new BoolType());
    return type;
}

base::core::SmartPtr<Expression> BoolType::createConvertToStringExpression(Expression* value,
                                                                           TypeMemberDefinition* member) const
{
    // There is no shortcut for literals as in NumericType: whatever the value is, the result is a
    // to-string expression.
    return base::core::makeCounted<BoolToStringExpression>(value, member);
}

StringType* StringType::instance()
{
    static StringType* type = keep(new StringType());
    return type;
}

base::core::SmartPtr<Type> ArrayType::getIndexType() const
{
    return base::core::SmartPtr<Type>(Int32Type::instance());
}

// Each expansion defines a separate function with its own static, so the array types stay distinct
// instances. A new array type needs a line here as well as its declaration in the header.
#define OLVEST_ARRAY_TYPE_INSTANCE(Class)                                                                    \
    Class* Class::instance()                                                                                 \
    {                                                                                                        \
        static Class* type = keep(new Class());                                                              \
        return type;                                                                                         \
    }

OLVEST_ARRAY_TYPE_INSTANCE(BoolArrayType)
OLVEST_ARRAY_TYPE_INSTANCE(ByteArrayType)
OLVEST_ARRAY_TYPE_INSTANCE(Int16ArrayType)
OLVEST_ARRAY_TYPE_INSTANCE(Int32ArrayType)
OLVEST_ARRAY_TYPE_INSTANCE(Int64ArrayType)
OLVEST_ARRAY_TYPE_INSTANCE(FloatArrayType)
OLVEST_ARRAY_TYPE_INSTANCE(DoubleArrayType)
OLVEST_ARRAY_TYPE_INSTANCE(StringArrayType)

#undef OLVEST_ARRAY_TYPE_INSTANCE

VoidType* VoidType::instance()
{
    static VoidType* type = keep(new VoidType());
    return type;
}

UUIDType* UUIDType::instance()
{
    static UUIDType* type = keep(new UUIDType());
    return type;
}

ModelPathType* ModelPathType::instance()
{
    static ModelPathType* type = keep(new ModelPathType());
    return type;
}

} // namespace olvest::core
