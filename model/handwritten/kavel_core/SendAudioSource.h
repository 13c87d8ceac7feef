#pragma once

#include "kavel_core/SendAudioSourceBase.h"

namespace kvl::core {

// The engine's side of a send's audio source: its node, and the track mixers whose output the send
// mutes, kept in step with the node's list (relation mixersToMuteFrom) by child commands. The
// mixers belong to their tracks; the list only points at them. Model thread.
class SendAudioSource : public SendAudioSourceBase
{
public:
    using SendAudioSourceBase::SendAudioSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // After the generated insert: child inserted with the mixer's node.
    void insertTrackMixersToMuteFrom(TrackMixerModule* item, std::int32_t index) override;
    // Before the generated remove: child removed, so the node drops the mixer it would otherwise
    // keep pointing at; a removal that the generated remove refuses posts nothing.
    void removeTrackMixersToMuteFrom(TrackMixerModule* item, std::int32_t index,
                                     bool deleted = true) override;
    // Before the generated clear, also for an empty list.
    void clearTrackMixersToMuteFrom() override;
};

} // namespace kvl::core
