#pragma once

#include <cstdint>

namespace olvest::core {

// What kind of member a member definition describes: the kind of value an attribute holds, the
// kind of a relationship, or an operation. Every member definition answers its kind, so generic
// code (recording, reading, writing, printing the schema) reaches the typed definition through
// one dispatch instead of a cast per kind; visitAttribute and visitProperty do that.
enum class MemberKind : std::uint8_t {
    boolean,
    int32,
    int64,
    float32,
    float64,
    string,
    uuid,
    enumeration,
    byteArray,
    int16Array,
    int32Array,
    int64Array,
    floatArray,
    doubleArray,
    stringArray,
    boolArray,
    oneToOne,
    movableOneToOne,
    oneToMany,
    operation,
};

constexpr bool isAttributeKind(MemberKind kind) noexcept
{
    return kind <= MemberKind::boolArray;
}

constexpr bool isRelationshipKind(MemberKind kind) noexcept
{
    return kind >= MemberKind::oneToOne && kind <= MemberKind::oneToMany;
}

} // namespace olvest::core
