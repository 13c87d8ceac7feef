/*
 * Defines the type and handle creation shared by the attribute kinds, then instantiates the
 * template for each kind. The two bodies are visible only here, so a kind left out of the list at
 * the end still compiles elsewhere but fails to link.
 */
#include "olvest/core/attributes/TypedAttributeDefinition.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/types/ValueType.h"

namespace olvest::core {

template <class K> base::core::SmartPtr<Type> TypedAttributeDefinition<K>::getType() const
{
    if constexpr (requires { K::type(); })
        return base::core::SmartPtr<Type>(olvest::core::ValueType::shared(K::type()));
    else
        return nullptr; // the kind's definition class answers it
}

template <class K>
base::core::SmartPtr<Member> TypedAttributeDefinition<K>::createMember(ModelObject* object) const
{
    using Definition = typename K::Definition;
    // The downcast requires that each K::Definition derives from this very instantiation. Const is
    // cast away because the handle's constructor takes a non-const definition, though this method
    // is const.
    auto* definition = const_cast<Definition*>(static_cast<const Definition*>(this));
    return base::core::SmartPtr<Member>(new typename K::Handle(object, definition));
}

template class TypedAttributeDefinition<BoolKind>;
template class TypedAttributeDefinition<Int32Kind>;
template class TypedAttributeDefinition<Int64Kind>;
template class TypedAttributeDefinition<FloatKind>;
template class TypedAttributeDefinition<DoubleKind>;
template class TypedAttributeDefinition<StringKind>;
template class TypedAttributeDefinition<UUIDKind>;
template class TypedAttributeDefinition<EnumKind>;
template class TypedAttributeDefinition<ByteArrayKind>;
template class TypedAttributeDefinition<Int16ArrayKind>;
template class TypedAttributeDefinition<Int32ArrayKind>;
template class TypedAttributeDefinition<Int64ArrayKind>;
template class TypedAttributeDefinition<FloatArrayKind>;
template class TypedAttributeDefinition<DoubleArrayKind>;
template class TypedAttributeDefinition<StringArrayKind>;
template class TypedAttributeDefinition<BoolArrayKind>;

} // namespace olvest::core
