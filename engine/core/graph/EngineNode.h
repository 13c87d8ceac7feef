#pragma once

#include "engine/core/graph/Processable.h"
#include "engine/core/graph/ProcessorCreationRecord.h"

namespace engine {

// A node of the processing graph (as opposed to a processor inside a node).
class EngineNode : public Processable
{
public:
    // Called by the engine on the root node once per slice before its process function.
    virtual void beginBlock() {}
    // What processors created for this node are given: {voice count, voice index}.
    virtual ProcessorCreationParameters getCreationParameters() { return {}; }
};

} // namespace engine
