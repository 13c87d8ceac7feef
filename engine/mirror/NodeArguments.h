#pragma once
// The first value of a message to a node, read on the audio thread.

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"

#include <cstdint>

namespace kvl::mirror {

// Reading a message's first value as the type its poster stored; `fallback` when the message
// carries nothing of that type (a message from outside the model's hooks). An int32 member's value
// comes as an int64 from the generated hooks and as an int32 from hand-written ones: both read.
inline bool argumentIs(const engine::Arguments* arguments, engine::Arguments::Tag tag) noexcept
{
    return arguments && arguments->count() > 0 && arguments->tag(0) == tag;
}
inline double doubleArgument(const engine::Arguments* arguments, double fallback) noexcept
{
    return argumentIs(arguments, engine::Arguments::Tag::float64) ? arguments->doubleAt(0) : fallback;
}
inline std::int32_t int32Argument(const engine::Arguments* arguments, std::int32_t fallback) noexcept
{
    if (argumentIs(arguments, engine::Arguments::Tag::int32))
        return arguments->int32At(0);
    if (argumentIs(arguments, engine::Arguments::Tag::int64))
        return static_cast<std::int32_t>(arguments->int64At(0));
    return fallback;
}
inline bool boolArgument(const engine::Arguments* arguments, bool fallback) noexcept
{
    return argumentIs(arguments, engine::Arguments::Tag::boolean) ? arguments->boolAt(0) : fallback;
}
// A node reference: the node, or null for none (and for a message without one).
inline EngineObjectNode* nodeArgument(const engine::Arguments* arguments) noexcept
{
    return argumentIs(arguments, engine::Arguments::Tag::nodeRef)
               ? static_cast<EngineObjectNode*>(arguments->nodeRefAt(0))
               : nullptr;
}

} // namespace kvl::mirror
