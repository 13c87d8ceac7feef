#pragma once
// The numbers that the model's objects post to their nodes and the nodes switch on: attribute
// messages (EngineObject::postAttributeChange) and the relations of child commands.

#include <cstdint>

namespace kvl::core::messages {

// A member whose generated apply hook posts: the message is this base plus the member id.
constexpr std::int32_t generatedBase = 0x40000000;
constexpr std::int32_t generated(std::int32_t memberId) noexcept
{
    return generatedBase + memberId;
}

// Posted by generated apply hooks (after a changed value is stored; an enumeration value as the
// int64 of its ordinal).
constexpr std::int32_t interpolationMode = generated(852);  // int64 ordinal
constexpr std::int32_t comparison = generated(842);         // int64 ordinal
constexpr std::int32_t comparisonValue = generated(843);    // double
constexpr std::int32_t wrapMode = generated(747);           // int64 ordinal
constexpr std::int32_t keytrack = generated(964);           // bool
constexpr std::int32_t lowKey = generated(854);             // int32
constexpr std::int32_t highKey = generated(855);            // int32
constexpr std::int32_t lowVelocity = generated(856);        // int32
constexpr std::int32_t highVelocity = generated(857);       // int32
constexpr std::int32_t timeRangeInSeconds = generated(858); // double
constexpr std::int32_t trackArm = generated(242);           // bool
// The few that carry a number of their own.
constexpr std::int32_t trackMonitor = 726;     // bool
constexpr std::int32_t trackAutoMonitor = 727; // bool
constexpr std::int32_t pluginValue = 951;      // double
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
