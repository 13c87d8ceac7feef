#pragma once

#include "engine/core/memory/BlockPoolAllocated.h"

#include <cstddef>
#include <cstdint>

namespace engine {
class Arguments;
}

namespace kvl::mirror {

class EngineObjectNode;

// One change for a node of the processing graph, made on the model thread and applied on the
// audio thread at the start of a slice (EngineCommandQueue). The record comes from the engine's
// 64-byte block pool and owns the arguments of a message command.
struct EngineCommand : engine::BlockPoolAllocated
{
    enum class Type : std::int32_t {
        childInserted = 0,
        childRemoved = 1,
        relationCleared = 2,
        message = 3,
        componentRemoved = 4,
    };

    EngineCommand(EngineObjectNode* target, EngineObjectNode* child, std::int32_t id, std::int64_t index,
                  Type type, engine::Arguments* arguments) noexcept
        : target(target), child(child), id(id), index(index), type(type), arguments(arguments)
    {
    }
    EngineCommand(const EngineCommand&) = delete;
    EngineCommand& operator=(const EngineCommand&) = delete;
    // Deletes the arguments.
    ~EngineCommand();

    // Carries the command out on its target (audio thread, or the model thread when the queue
    // applies at once). A component-removed command only tells the node; the queue hands the node
    // back.
    void apply() const;

    EngineObjectNode* target;
    EngineObjectNode* child; // child commands, else null
    std::int32_t id;         // relation id (child and clear commands) or message id
    std::int64_t index;      // position in a one-to-many relation (child commands), else 0
    Type type;
    engine::Arguments* arguments;  // message commands, else null; owned
    EngineCommand* next = nullptr; // the batch's next command
};

} // namespace kvl::mirror
