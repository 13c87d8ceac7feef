#include "engine/mirror/atoms/VoiceAtomNodes.h"

#include "engine/core/port/Inport.h"
#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"

namespace kvl::core {

const engine::Outport* PolyphonicVoiceAtomNode::getVoiceOutport(std::int32_t row, std::int32_t voice)
{
    auto* expander = processors_.empty()
                         ? nullptr
                         : dynamic_cast<engine::PolyphonicExpanderProcessor*>(processors_[0].get());
    if (!expander || row < 0 || row >= expander->outportCount() || voice < 0 ||
        voice >= expander->voiceCount())
        return nullptr;
    return expander->getPolyphonicOutport(row, voice);
}

void PolyphonicNoteVoiceNode::processorAdded(engine::Processor* processor)
{
    if (auto* expander = dynamic_cast<engine::PolyphonicNoteVoiceProcessor*>(processor))
        expander->bindVoiceTable(this);
}

void AudioVoiceCombinerAtomNode::processorAdded(engine::Processor* processor)
{
    if (auto* combiner = dynamic_cast<engine::AudioVoiceCombinerProcessor*>(processor))
        combiner->bindVoiceTable(this);
}

void AudioVoiceCombinerAtomNode::connectVoiceInport(std::int32_t row, std::int32_t voice,
                                                    const engine::Outport* outport)
{
    auto* combiner = processors_.empty()
                         ? nullptr
                         : dynamic_cast<engine::PolyphonicReducerProcessor*>(processors_[0].get());
    if (!combiner || row < 0 || row >= combiner->inportCount() || voice < 0 ||
        voice >= combiner->voiceCount())
        return;
    engine::Inport* inport = combiner->getPolyphonicInport(row, voice);
    if (outport)
        inport->connect(outport);
    else if (inport->isConnected())
        inport->disconnect();
    combiner->attach(this);
    functions_[0] = combiner->processFunction();
    // Release times and voice-on flags may stay open; without any voice's audio there is nothing
    // to sum.
    bool audio = false;
    for (std::int32_t v = 0; v < combiner->voiceCount() && !audio; ++v)
        audio = combiner->getPolyphonicInport(0, v)->isConnected();
    atomFlags_ = audio ? atomFlags_ | enabledFlag : atomFlags_ & ~enabledFlag;
}

} // namespace kvl::core
