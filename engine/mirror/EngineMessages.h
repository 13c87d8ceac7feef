#pragma once
// The numbers that the model's objects post to their nodes and the nodes switch on: attribute
// messages (EngineObject::postAttributeChange) and the relations of child commands. The messages
// of the generated apply hooks come from the schema: engine/mirror/messages/<Module>Messages.h.

#include <cstdint>

namespace kvl::core::messages {

// Posted by a decimal (or tempo) value type to the node of the object that holds it, after every
// change from the application.
constexpr std::int32_t valueTypeMinimum = 3;      // double
constexpr std::int32_t valueTypeMaximum = 4;      // double
constexpr std::int32_t valueTypeDomain = 5;       // int32 ordinal
constexpr std::int32_t valueTypeEngineDomain = 6; // int32 ordinal
constexpr std::int32_t valueTypeValueOrigin = 7;  // int32 ordinal
constexpr std::int32_t valueTypeDefaultValue = 8; // double
// Posted together, in this order, by a time signature value to the node of the engine object that
// holds it, after every change of one of the three from the application.
constexpr std::int32_t timeSignatureNumerator = 16;   // int32
constexpr std::int32_t timeSignatureDenominator = 17; // int32
constexpr std::int32_t timeSignatureTickRate = 18;    // int32

// The relation of the child commands of nodes that keep one list of children.
constexpr std::int32_t childrenRelation = 0;

} // namespace kvl::core::messages
