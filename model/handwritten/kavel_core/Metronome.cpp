/*
 * Gives the metronome's node its starting settings in one struct and posts later delay changes to
 * it. The settings are read from the model when the node is made, together with the format of the
 * engine context.
 */
#include "kavel_core/Metronome.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/SelectableAudioSource.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/messages/kavel_core/MetronomeLine.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/transport/MetronomeNode.h"

namespace kvl::core {

mirror::EngineObjectNode* Metronome::createEngineNode()
{
    mirror::MetronomeSettings settings;
    settings.enabled = getMetronomeEnabled();
    settings.level = getLevel();
    settings.playTicks = getPlayTicks();
    settings.timeAlignmentDelay = getTimeAlignmentDelay();
    // The output is a selectable source (what a routing component pulls); another kind gets no node.
    if (auto* output = dynamic_cast<SelectableAudioSource*>(getOutput()))
        settings.output = static_cast<mirror::SelectableAudioSourceNode*>(output->getEngineNode());
    // Without an engine context the node starts with a default ProcessingFormat.
    const mirror::EngineContext* context = engineContext();
    return new mirror::MetronomeNode(this, settings,
                                     context ? context->format() : engine::ProcessingFormat{});
}

void Metronome::applyTimeAlignmentDelay(std::int32_t value)
{
    // Checked first, so that the value is tested before either the model or the node sees it.
    checkDelayFrames(*this, "time_alignment_delay", value);
    storeAndPostAlways(line::metronome::message::timeAlignmentDelay, timeAlignmentDelay_, value);
}

} // namespace kvl::core
