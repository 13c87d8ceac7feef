/*
 * Turns a change of the playing resource into a pointer event on a single outport. A message
 * stores the resource's node and raises a flag; the next slice reads that node's data pointer and
 * appends it behind the carried value. The message handler and the slice share the stored node and
 * the flag without a lock, so both must run on the audio thread.
 */
#include "engine/mirror/sampling/SamplerResourceComponentNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/port/Event.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

namespace kvl::mirror {

using engine::PointerEvent;

SamplerResourceComponentNode::SamplerResourceComponentNode(kvl::core::EngineObject* object,
                                                           kvl::mirror::SamplerResourceNode* resource)
    : ComponentNode(object), outport_(engine::PortKind::pointerParameter, eventCapacity), resource_(resource)
{
    // Gives the first carryLastValue an event to carry; changed_ starts true, so the same slice
    // then appends the constructor's resource.
    outport_.writable<PointerEvent<void>>().push({0, nullptr});
}

const engine::Outport* SamplerResourceComponentNode::getOutport(std::int32_t port)
{
    return port == 0 ? &outport_ : nullptr;
}

void SamplerResourceComponentNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    common_atoms::line::sampler_resource_component::dispatchMessage(*this, messageId, arguments);
}

void SamplerResourceComponentNode::onPlaybackResource(kvl::mirror::EngineObjectNode* resource)
{
    // A null or a node of another type gives null here, which process announces as a null pointer.
    resource_ = dynamic_cast<kvl::mirror::SamplerResourceNode*>(resource);
    changed_ = true;
}

engine::ProcessFunction SamplerResourceComponentNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&SamplerResourceComponentNode::process>(this);
}

void SamplerResourceComponentNode::process(const engine::BlockContext&)
{
    outport_.carryLastValue();
    if (!changed_)
        return;
    void* data = resource_ ? resource_->getSamplerResourceData() : nullptr;
    // Pushed after the carried event although both have time 0: readers take the last event, so
    // the order of pushing decides.
    outport_.writable<PointerEvent<void>>().push({0, data});
    changed_ = false;
}

} // namespace kvl::mirror
