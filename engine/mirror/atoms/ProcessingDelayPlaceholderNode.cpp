/*
 * Hands the outport connected to it straight on as its own, and links to the engine's silent mono
 * outport while nothing is connected.
 */
#include "engine/mirror/atoms/ProcessingDelayPlaceholderNode.h"

#include "engine/core/port/SilentOutports.h"

namespace kvl::mirror {

ProcessingDelayPlaceholderNode::ProcessingDelayPlaceholderNode(core::EngineObject* object) noexcept
    : ComponentNode(object)
{
    output_.setLink(&engine::silentMonoOutport());
}

void ProcessingDelayPlaceholderNode::connectInport(std::int32_t, const engine::Outport* outport)
{
    output_.setLink(outport ? outport : &engine::silentMonoOutport());
}

} // namespace kvl::mirror
