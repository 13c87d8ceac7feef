#include "kavel_core/SelectableAudioSource.h"
#include "kavel_core/DelayBounds.h"

#include "engine/mirror/routing/RoutingMessages.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

EngineObjectNode* SelectableAudioSource::createEngineNode()
{
    return new SelectableAudioSourceNode(this, absoluteDelayForRecordingCompensation_);
}

void SelectableAudioSource::applyAbsoluteDelayForRecordingCompensation(std::int32_t value)
{
    checkDelayFrames(*this, "absolute_delay_for_recording_compensation", value);
    storeAndPostAlways(routing_messages::recordingCompensationDelay, absoluteDelayForRecordingCompensation_,
                       value);
}

} // namespace kvl::core
