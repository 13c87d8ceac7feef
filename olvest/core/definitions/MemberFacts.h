#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <optional>

// What the schema says of one member, by name. The generated schema (and hand-written modules in
// its shape) builds every member definition from one of these:
//
//   new CountAttribute({.name = "count", .id = 20, .declaringClass = nodeClass, .defaultValue = 5,
//                       .minimum = 2, .maximum = 99})
//
// Classes are resolved once, when the definition is built: the passes that build members run after
// every class of the model is registered.

namespace olvest::core {

class ClassDefinition;
class EnumDefinition;

// An attribute holding values of type Value (the kind's value type; an enumeration attribute's is
// EnumValue*).
template <class Value> struct AttributeFacts
{
    base::core::String name;
    std::int32_t id = 0;
    // Non-zero: cloning resets the attribute instead of copying it, and a read may leave it out.
    std::uint8_t flags = 0;
    ClassDefinition* declaringClass = nullptr;
    // False where every change must reach the application as a request of its own.
    bool reducible = true;
    // Empty: the attribute has no default (a text attribute then resets to the empty text).
    std::optional<Value> defaultValue{};
    // Numbers only: inclusive limits for values read from a stream; empty is unbounded.
    std::optional<Value> minimum{};
    std::optional<Value> maximum{};
    // Enumeration attributes only: the enumeration of the values.
    EnumDefinition* enumeration = nullptr;
};

// A one-to-one or one-to-many relationship.
struct RelationshipFacts
{
    base::core::String name;
    std::int32_t id = 0;
    // RelationshipDefinition::strongKind(), sharedKind() or weakKind().
    const base::core::String* kind = nullptr;
    // The singular name of one target; a one-to-one relationship gives its own name.
    base::core::String elementName;
    std::uint8_t flags = 0;
    ClassDefinition* declaringClass = nullptr;
    ClassDefinition* targetClass = nullptr;
    // One-to-one only.
    bool nullable = true;
    // One-to-many only: the item count a read must deliver; no maximum when empty.
    std::uint64_t minCount = 0;
    std::optional<std::uint64_t> maxCount{};
};

struct OperationFacts
{
    base::core::String name;
    std::int32_t id = 0;
    ClassDefinition* declaringClass = nullptr;
    // True where only the latest pending call per object reaches the application.
    bool reducible = false;
};

} // namespace olvest::core
