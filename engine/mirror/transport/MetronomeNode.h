#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/ComponentNode.h"

namespace kvl::core {

// The node of the document's metronome: the document root calls its cached process function once
// per slice, after the transport. Its clicks come with the metronome's own work; until then the
// slice step makes no sound. Audio thread.
class MetronomeNode : public ComponentNode
{
public:
    using ComponentNode::ComponentNode;

    engine::ProcessFunction getProcessFunction() override
    {
        return engine::ProcessFunction::of<&MetronomeNode::processBlock>(this);
    }
    virtual void processBlock(const engine::BlockContext&) {}
};

} // namespace kvl::core
