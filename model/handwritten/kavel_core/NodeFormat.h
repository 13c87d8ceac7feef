#pragma once

#include "engine/mirror/EngineContext.h"
#include "kavel_core/EngineObject.h"
#include "olvest/core/types/EnumValue.h"

#include <cstdint>

namespace kvl::core {

// The frames a node's buffers hold: the longest slice of the engine that runs the object's
// document (the default format's when there is none yet).
inline std::int32_t nodeBlockFrames(const EngineObject& object)
{
    const mirror::EngineContext* context = object.engineContext();
    return context ? context->format().blockSize : engine::ProcessingFormat{}.blockSize;
}

// The channels of an audio bus type: 1 for mono, 2 for stereo (also while none is set), 0 for a
// type the engine has no bus of.
inline std::int32_t busChannels(const olvest::core::EnumValue* busType)
{
    if (!busType)
        return 2;
    const std::int32_t ordinal = busType->getValueId();
    return ordinal == 0 ? 1 : ordinal == 1 ? 2 : 0;
}

} // namespace kvl::core
