#pragma once

#include "kavel_core/AudioNoteEventBase.h"

namespace kvl::mirror {
struct PlaybackPathArgument;
} // namespace kvl::mirror

namespace kvl::core {

// A note that plays a stretch of a sample: its warp and onset settings, fades, sample times and
// the sample's path go to its node. The path goes as one object, split at its last "?" into the
// file and the item number (engine::splitMediaPath); a path whose number is bad goes whole, as item
// 0 marked bad, and is reported once here. Model thread only.
class AudioNoteEvent : public AudioNoteEventBase
{
public:
    using AudioNoteEventBase::AudioNoteEventBase;

    // With its warp events' and onset reference's nodes, and the reference to its sample taken from
    // the engine's media (none without media or for a path whose item number is bad).
    mirror::EngineObjectNode* createEngineNode() override;

    void applyLocalPlaybackPath(const base::core::String& value) override;

    // The held path split, with a reference to its media item taken from the engine's media (none
    // without media or for a bad item number, which is reported here). Owned by the caller.
    mirror::PlaybackPathArgument* newPlaybackSample() const;
};

} // namespace kvl::core
