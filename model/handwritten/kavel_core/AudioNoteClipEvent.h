#pragma once

#include "kavel_core/AudioNoteClipEventBase.h"

namespace kvl::core {

// A clip of audio notes: the clip event's hooks, nothing of its own. Model thread only.
class AudioNoteClipEvent : public AudioNoteClipEventBase
{
public:
    using AudioNoteClipEventBase::AudioNoteClipEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
