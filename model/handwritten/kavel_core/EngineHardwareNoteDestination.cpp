#include "kavel_core/EngineHardwareNoteDestination.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/MidiSender.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/routing/HardwareNoteDestinationNode.h"
#include "engine/mirror/routing/RoutingMessages.h"

namespace kvl::core {

EngineObjectNode* EngineHardwareNoteDestination::createEngineNode()
{
    const EngineContext* context = engineContext();
    return withListedSources(new HardwareNoteDestinationNode(this, context ? context->midiSender() : nullptr,
                                                             getMidiDeviceIndex(), getName()));
}

void EngineHardwareNoteDestination::applyMidiDeviceIndex(std::int32_t value)
{
    // The node acquires the new output on the audio thread: its slot is made here.
    if (const EngineContext* context = engineContext(); context && context->midiSender())
        context->midiSender()->prepareOutput(getName(), value);
    storeAndPostAlways(routing_messages::midiDeviceIndex, midiDeviceIndex_, value);
}

void EngineHardwareNoteDestination::applyName(const base::core::String& value)
{
    EngineHardwareNoteDestinationBase::applyName(value);
    postAttributeChange(routing_messages::midiDeviceName, engine::Arguments::withString(getName()));
}

} // namespace kvl::core
