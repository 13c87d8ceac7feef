/*
 * Supplies a value atom with the signal of its modulation source, either directly or through a
 * mono delay that the mapping runs itself. modulationBuffer looks up the source's outport on each
 * call, rewires the delay when it changed and returns the buffer to read. A new delay length
 * arrives as a message whose line was allocated beforehand by delayLine.
 */
#include "engine/mirror/parameters/DeviceModulationMappingNode.h"

#include "engine/core/processors/delay/Handover.h"
#include "engine/mirror/device/ModulationSourceAtomNode.h"

namespace kvl::mirror {

namespace {

engine::ProcessorCreationRecord monoDelayRecord(engine::ProcessingFormat format)
{
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record,
                               &engine::ProcessorCreatorSingleton<engine::FixedDelayProcessor>::instance(),
                               {engine::PortKind::audioMono}, {engine::PortKind::audioMono}, 0, format);
    return record;
}

} // namespace

DeviceModulationMappingNode::DeviceModulationMappingNode(core::EngineObject* object,
                                                         ModulationSourceAtomNode* source, float amount,
                                                         bool polyphonic, std::int32_t delay,
                                                         engine::ProcessingFormat format)
    : EngineObjectNode(object), amount_(amount), polyphonic_(polyphonic), source_(source),
      delay_(monoDelayRecord(format))
{
    delay_.initDelay(delay);
    delay_.setInputActive(true);
    delay_.attach(this);
}

// A delay of 0 or less still yields a Handover, only an empty one, so the message always has an
// object to carry.
engine::OwnedObject* DeviceModulationMappingNode::delayLine(std::int32_t frames)
{
    return new engine::Handover<engine::DelayLine>(frames > 0 ? engine::makeDelayLine(frames, 1) : nullptr);
}

// Runs the delay as a side effect, so calling it twice in a block would push the same input
// through the line twice.
const engine::AudioBuffer*
DeviceModulationMappingNode::modulationBuffer(const engine::BlockContext& context) noexcept
{
    if (!source_)
        return nullptr;
    const engine::Outport* outport = source_->sourceOutport(context);
    // The delay is rewired even while its length is 0, so it already has the right input when a
    // longer delay is set.
    if (outport != sourceOutport_) {
        sourceOutport_ = outport;
        delay_.connectInport(0, outport);
        delay_.refreshProcessFunction(nullptr);
    }
    if (delay_.delay() == 0)
        return engine::resolvedAudioBuffer(outport);
    const engine::ProcessFunction& function = delay_.processFunction();
    if (!function.isNone())
        function(context);
    return engine::resolvedAudioBuffer(delay_.getOutport(0));
}

// Reads the source's voice directly: the relative delay applies only to modulationBuffer.
const engine::AudioBuffer* DeviceModulationMappingNode::voiceBuffer(std::int32_t voice) noexcept
{
    return source_ ? engine::resolvedAudioBuffer(source_->getVoiceOutport(0, voice)) : nullptr;
}

void DeviceModulationMappingNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::device_modulation_mapping::dispatchMessage(*this, messageId, arguments);
}

void DeviceModulationMappingNode::onRelativeDelay(std::int32_t frames, engine::OwnedObject* line)
{
    // Without a line from the model thread a delay above 0 is refused.
    auto* handover = dynamic_cast<engine::Handover<engine::DelayLine>*>(line);
    // The line is passed by address so that setDelay can exchange it with the one in use.
    delay_.setDelay(frames, handover ? &handover->object : nullptr);
    delay_.refreshProcessFunction(nullptr);
}

} // namespace kvl::mirror
