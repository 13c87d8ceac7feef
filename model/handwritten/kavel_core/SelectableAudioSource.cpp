/*
 * Builds a selectable audio source's node with the recording compensation delay held at that
 * moment, and forwards later delays to it as messages. A new value is checked, then stored, then
 * posted, so a node made afterwards starts from the stored delay.
 */
#include "kavel_core/SelectableAudioSource.h"
#include "kavel_core/DelayBounds.h"

#include "engine/mirror/messages/kavel_core/SelectableAudioSourceLine.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* SelectableAudioSource::createEngineNode()
{
    return new mirror::SelectableAudioSourceNode(this, absoluteDelayForRecordingCompensation_);
}

void SelectableAudioSource::applyAbsoluteDelayForRecordingCompensation(std::int32_t value)
{
    checkDelayFrames(*this, "absolute_delay_for_recording_compensation", value);
    olvest::core::storeIfChanged(absoluteDelayForRecordingCompensation_, value);
    line::selectable_audio_source::postRecordingCompensationDelay(*this,
                                                                  absoluteDelayForRecordingCompensation_);
}

} // namespace kvl::core
