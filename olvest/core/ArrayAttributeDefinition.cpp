/*
 * Ties each array kind to its shared value type, its concrete definition class and, for four
 * kinds, its recorder call. The shared template knows only the kind, so two compile-time tables
 * lead from there to the type instance and the class that the member handle needs. When a value is
 * set, recordChange first looks up the definition in the object's own class and then hands it to
 * the recorder.
 */
#include "olvest/core/ArrayAttributeDefinition.h"

#include "olvest/core/PrimitiveTypes.h"
#include "olvest/core/ValueType.h"

namespace olvest::core {

namespace {

// The primary template has no body, so a kind without its own specialisation fails to build
// instead of getting a wrong type.
template <class Kind> Type* arrayType();
template <> Type* arrayType<ByteArrayKind>()
{
    return ByteArrayType::instance();
}
template <> Type* arrayType<Int16ArrayKind>()
{
    return Int16ArrayType::instance();
}
template <> Type* arrayType<Int32ArrayKind>()
{
    return Int32ArrayType::instance();
}
template <> Type* arrayType<Int64ArrayKind>()
{
    return Int64ArrayType::instance();
}
template <> Type* arrayType<FloatArrayKind>()
{
    return FloatArrayType::instance();
}
template <> Type* arrayType<DoubleArrayKind>()
{
    return DoubleArrayType::instance();
}
template <> Type* arrayType<StringArrayKind>()
{
    return StringArrayType::instance();
}
template <> Type* arrayType<BoolArrayKind>()
{
    return BoolArrayType::instance();
}

// Leads from a kind back to its concrete class; left incomplete here, so a forgotten entry stops
// compilation.
template <class Kind> struct Definitions;
template <> struct Definitions<ByteArrayKind>
{
    using Type = ByteArrayAttributeDefinition;
};
template <> struct Definitions<Int16ArrayKind>
{
    using Type = Int16ArrayAttributeDefinition;
};
template <> struct Definitions<Int32ArrayKind>
{
    using Type = Int32ArrayAttributeDefinition;
};
template <> struct Definitions<Int64ArrayKind>
{
    using Type = Int64ArrayAttributeDefinition;
};
template <> struct Definitions<FloatArrayKind>
{
    using Type = FloatArrayAttributeDefinition;
};
template <> struct Definitions<DoubleArrayKind>
{
    using Type = DoubleArrayAttributeDefinition;
};
template <> struct Definitions<StringArrayKind>
{
    using Type = StringArrayAttributeDefinition;
};
template <> struct Definitions<BoolArrayKind>
{
    using Type = BoolArrayAttributeDefinition;
};

// The definition that object's class holds for this member, as the kind's class.
template <class D> D* heldBy(const D* definition, AttributeDefinition* held)
{
    // A member of another kind gives null here. If member 7 of the object's class were an int32
    // array while a byte array definition asks, the byte array definition itself is used.
    auto* typed = dynamic_cast<D*>(held);
    return typed ? typed : const_cast<D*>(definition);
}

} // namespace

template <class Kind> base::core::SmartPtr<Type> ArrayAttributeDefinitionOf<Kind>::getType() const
{
    // Fully qualified because plain ValueType would name the class's own std::vector alias.
    return olvest::core::ValueType::shared(arrayType<Kind>());
}

template <class Kind>
base::core::SmartPtr<Member> ArrayAttributeDefinitionOf<Kind>::createMember(ModelObject* object) const
{
    using Definition = typename Definitions<Kind>::Type;
    // The downcast is unchecked: an object built on Int16ArrayKind must really be an
    // Int16ArrayAttributeDefinition.
    return new ArrayAttribute<Definition>(
        object, static_cast<Definition*>(const_cast<ArrayAttributeDefinitionOf*>(this)));
}

// The two template bodies above are visible in this file only, so other files link against these
// instantiations; a new kind needs a line here too.
template class ArrayAttributeDefinitionOf<ByteArrayKind>;
template class ArrayAttributeDefinitionOf<Int16ArrayKind>;
template class ArrayAttributeDefinitionOf<Int32ArrayKind>;
template class ArrayAttributeDefinitionOf<Int64ArrayKind>;
template class ArrayAttributeDefinitionOf<FloatArrayKind>;
template class ArrayAttributeDefinitionOf<DoubleArrayKind>;
template class ArrayAttributeDefinitionOf<StringArrayKind>;
template class ArrayAttributeDefinitionOf<BoolArrayKind>;

void ByteArrayAttributeDefinition::recordChange(ModelObject* object, const ValueType& value) const
{
    // Without a recorder nothing is recorded, and ArrayAttributeField::setValue still stores the
    // array. It stores after this call, so the object holds the old array while the recorder runs.
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
        recorder->recordByteArrayChange(object, heldBy(this, definitionHeldBy(object)), value);
}

void Int16ArrayAttributeDefinition::recordChange(ModelObject* object, const ValueType& value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
        recorder->recordInt16ArrayChange(object, heldBy(this, definitionHeldBy(object)), value);
}

void Int32ArrayAttributeDefinition::recordChange(ModelObject* object, const ValueType& value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
        recorder->recordInt32ArrayChange(object, heldBy(this, definitionHeldBy(object)), value);
}

// ArrayAttributeField::setValue looks for recordChange at compile time, so removing this one would
// turn float array changes into reports.
void FloatArrayAttributeDefinition::recordChange(ModelObject* object, const ValueType& value) const
{
    if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
        recorder->recordFloatArrayChange(object, heldBy(this, definitionHeldBy(object)), value);
}

} // namespace olvest::core
