#pragma once

#include "engine/core/memory/BlockPoolAllocated.h"

#include <cstddef>
#include <cstdint>

namespace engine {
class Arguments;
}

namespace kvl::core {

class ModelActionTarget;

// An audio-to-model action: run target->handleEngineAction(code, arguments) on the model thread.
// Made on any thread, consumed and deleted on the model thread; the record comes from the engine's
// 32-byte block pool and owns its arguments.
struct ModelAction : engine::BlockPoolAllocated
{
    ModelAction(ModelActionTarget* target, std::int32_t code, engine::Arguments* arguments) noexcept
        : target(target), code(code), arguments(arguments)
    {
    }
    ModelAction(const ModelAction&) = delete;
    ModelAction& operator=(const ModelAction&) = delete;
    // Deletes the arguments.
    ~ModelAction();

    ModelActionTarget* target;
    std::int32_t code;
    engine::Arguments* arguments; // may be null; owned
};

} // namespace kvl::core
