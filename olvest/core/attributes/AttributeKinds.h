#pragma once

#include "olvest/core/attributes/TypedAttribute.h"
#include "olvest/core/objects/ChangeRecorder.h"

#include <cassert>
#include <type_traits>

namespace olvest::core {

namespace attribute_kind {

// kind is definition's member kind, asked once for the whole chain of tests.
template <class Definition, class Visitor, class Kind, class... Rest>
decltype(auto) visit(Definition& definition, MemberKind kind, Visitor& visitor, KindList<Kind, Rest...>)
{
    using Typed = std::conditional_t<std::is_const_v<Definition>, const typename Kind::Definition,
                                     typename Kind::Definition>;
    if constexpr (sizeof...(Rest) == 0) {
        assert(kind == Kind::kind);
        return visitor(static_cast<Typed&>(definition));
    } else {
        if (kind == Kind::kind)
            return visitor(static_cast<Typed&>(definition));
        return visit(definition, kind, visitor, KindList<Rest...>());
    }
}

} // namespace attribute_kind

// Calls visitor with definition as the definition class of its kind (Int32AttributeDefinition&,
// EnumAttributeDefinition&, ...), whose Kind, ValueType and typed operations the visitor can use:
//
//   visitAttribute(definition, [&](const auto& typed) { output.write(typed.getValue(object)); });
//
// The visitor returns the same type for every kind.
template <class Visitor> decltype(auto) visitAttribute(AttributeDefinition& definition, Visitor&& visitor)
{
    return attribute_kind::visit(definition, definition.getMemberKind(), visitor, AttributeKindList());
}

template <class Visitor>
decltype(auto) visitAttribute(const AttributeDefinition& definition, Visitor&& visitor)
{
    return attribute_kind::visit(definition, definition.getMemberKind(), visitor, AttributeKindList());
}

// Calls visitor with the change's definition, as above, and its new value as the kind's value type.
template <class Visitor> decltype(auto) visitAttribute(const AttributeChange& change, Visitor&& visitor)
{
    return visitAttribute(change.getDefinition(), [&](const auto& typed) -> decltype(auto) {
        using Kind = typename std::remove_cvref_t<decltype(typed)>::Kind;
        return visitor(typed, change.getValue<Kind>());
    });
}

} // namespace olvest::core
