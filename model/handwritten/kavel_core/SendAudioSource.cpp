#include "kavel_core/SendAudioSource.h"

#include "kavel_core/TrackMixerModule.h"

#include "engine/mirror/messages/kavel_core/SendAudioSourceLine.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* SendAudioSource::createEngineNode()
{
    return new mirror::SendAudioSourceNode(this);
}

void SendAudioSource::insertTrackMixersToMuteFrom(TrackMixerModule* item, std::int32_t index)
{
    SendAudioSourceBase::insertTrackMixersToMuteFrom(item, index);
    postChildInserted(line::send_audio_source::relation::mixersToMuteFrom, item, index);
}

void SendAudioSource::removeTrackMixersToMuteFrom(TrackMixerModule* item, std::int32_t index, bool deleted)
{
    // Only a removal that the generated remove carries out reaches the node: it refuses an index
    // outside the list and an item that is not at the index.
    if (index >= 0 && index < trackMixersToMuteFromCount() &&
        (!item || trackMixersToMuteFromAt(index) == item))
        postChildRemoved(line::send_audio_source::relation::mixersToMuteFrom, trackMixersToMuteFromAt(index),
                         index);
    SendAudioSourceBase::removeTrackMixersToMuteFrom(item, index, deleted);
}

void SendAudioSource::clearTrackMixersToMuteFrom()
{
    postRelationCleared(line::send_audio_source::relation::mixersToMuteFrom);
    SendAudioSourceBase::clearTrackMixersToMuteFrom();
}

} // namespace kvl::core
