#pragma once

#include "engine/mirror/EngineContext.h"
#include "kavel_core/EngineObject.h"

#include <cstdint>

namespace kvl::core {

// The frames a node's buffers hold: the longest slice of the engine that runs the object's
// document (the default format's when there is none yet).
inline std::int32_t nodeBlockFrames(const EngineObject& object)
{
    const EngineContext* context = object.engineContext();
    return context ? context->format().blockSize : engine::ProcessingFormat{}.blockSize;
}

} // namespace kvl::core
