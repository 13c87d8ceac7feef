/*
 * Creates the node of a modulation mapping, posts changes of its relative delay and releases the
 * node when the mapping is deleted. The context seen at creation is kept, because the release at
 * deletion needs it.
 */
#include "kavel_core/DeviceModulationMapping.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/ModulationSourceAtom.h"
#include "kavel_core/UnownedNode.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/device/ModulationSourceAtomNode.h"
#include "engine/mirror/messages/kavel_core/DeviceModulationMappingLine.h"
#include "engine/mirror/parameters/DeviceModulationMappingNode.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

mirror::EngineObjectNode* DeviceModulationMapping::createEngineNode()
{
    ModulationSourceAtom* source = getSource();
    // With no source, or a source node of another class, the mapping's node is made with a null
    // source.
    auto* sourceNode =
        source ? dynamic_cast<mirror::ModulationSourceAtomNode*>(source->getEngineNode()) : nullptr;
    const mirror::EngineContext* context = engineContext();
    nodeContext_ = context;
    return new mirror::DeviceModulationMappingNode(this, sourceNode, float(getAmount()), getIsPolyphonic(),
                                                   getRelativeDelay(),
                                                   context ? context->format() : engine::ProcessingFormat{});
}

void DeviceModulationMapping::applyRelativeDelay(std::int32_t value)
{
    // The range check comes before the value is stored or posted.
    checkDelayFrames(*this, "relative_delay", value);
    // An unchanged value is not stored again, but it is still posted with a new delay line.
    olvest::core::storeIfChanged(relativeDelay_, value);
    // The delay line is made here, never on the audio thread.
    if (engineNodeIfCreated())
        line::device_modulation_mapping::postRelativeDelay(
            *this, value, mirror::DeviceModulationMappingNode::delayLine(value));
}

bool DeviceModulationMapping::prepareForDeletion()
{
    // The base class's deletion step is handed over as a callable, so the helper runs it as part
    // of releasing the node.
    return releaseUnownedNode(*this, nodeContext_,
                              [this] { return DeviceModulationMappingBase::prepareForDeletion(); });
}

} // namespace kvl::core
