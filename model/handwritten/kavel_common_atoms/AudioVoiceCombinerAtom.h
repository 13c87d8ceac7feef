#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/AudioVoiceCombinerAtomBase.h"

#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"

namespace kvl::common_atoms {

// Sums the audio of the voices of its polyphonic module, fades released voices out and ends them:
// one processor for all of them.
class AudioVoiceCombinerAtom : public AtomOf<AudioVoiceCombinerAtomBase, engine::AudioVoiceCombinerProcessor>
{
public:
    bool supportsVoices() const override { return false; }
    kvl::mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::common_atoms
