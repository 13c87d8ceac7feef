/*
 * Builds the node of a hardware MIDI output and keeps its device index and name in step with the
 * model. Creation reads both at once; later each change is posted on its own.
 */
#include "kavel_core/EngineHardwareNoteDestination.h"

#include "engine/core/runtime/MidiSender.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/messages/kavel_core/EngineHardwareNoteDestinationLine.h"
#include "engine/mirror/routing/HardwareNoteDestinationNode.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineHardwareNoteDestination::createEngineNode()
{
    // With no engine context the node is still built, with a null sender.
    const mirror::EngineContext* context = engineContext();
    return withListedSources(new mirror::HardwareNoteDestinationNode(
        this, context ? context->midiSender() : nullptr, getMidiDeviceIndex(), getName()));
}

void EngineHardwareNoteDestination::applyMidiDeviceIndex(std::int32_t value)
{
    // The node acquires the new output on the audio thread: its slot is made here.
    if (const mirror::EngineContext* context = engineContext(); context && context->midiSender())
        context->midiSender()->prepareOutput(getName(), value);
    // Stored and posted only after the slot was prepared above, so the node cannot receive an
    // index whose slot is still to be made.
    olvest::core::storeIfChanged(midiDeviceIndex_, value);
    line::engine_hardware_note_destination::postMidiDeviceIndex(*this, midiDeviceIndex_);
}

void EngineHardwareNoteDestination::applyName(const base::core::String& value)
{
    EngineHardwareNoteDestinationBase::applyName(value);
    line::engine_hardware_note_destination::postMidiDeviceName(*this, getName());
}

} // namespace kvl::core
