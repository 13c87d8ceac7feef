#include "engine/mirror/parameters/DeviceModulationMappingNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/device/DeviceMessages.h"
#include "engine/mirror/device/ModulationSourceAtomNode.h"

namespace kvl::core {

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

DeviceModulationMappingNode::DeviceModulationMappingNode(EngineObject* object,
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

engine::Arguments* DeviceModulationMappingNode::delayArguments(std::int32_t frames)
{
    // The frames as the model holds them (the delay counts a negative one as 0), and the line.
    auto* arguments = engine::Arguments::withInt32(frames);
    arguments->appendOwnedObject(
        new engine::Handover<engine::DelayLine>(frames > 0 ? engine::makeDelayLine(frames, 1) : nullptr));
    return arguments;
}

const engine::AudioBuffer*
DeviceModulationMappingNode::modulationBuffer(const engine::BlockContext& context) noexcept
{
    if (!source_)
        return nullptr;
    const engine::Outport* outport = source_->sourceOutport(context);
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

const engine::AudioBuffer* DeviceModulationMappingNode::voiceBuffer(std::int32_t voice) noexcept
{
    return source_ ? engine::resolvedAudioBuffer(source_->getVoiceOutport(0, voice)) : nullptr;
}

void DeviceModulationMappingNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!arguments || arguments->count() < 1)
        return;
    if (messageId == messages::device_modulation_mapping::amount) {
        if (arguments->tag(0) == engine::Arguments::Tag::float64)
            amount_ = float(arguments->doubleAt(0));
        else if (arguments->tag(0) == engine::Arguments::Tag::float32)
            amount_ = arguments->floatAt(0);
    } else if (messageId == messages::modulation_mapping::relativeDelay) {
        delay_.applyAttribute(engine::FixedDelayProcessor::delayMessage, arguments);
        delay_.refreshProcessFunction(nullptr);
    }
}

} // namespace kvl::core
