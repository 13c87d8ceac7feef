#pragma once

#include "kavel_core/MidiPassthroughValueAtomBase.h"

namespace kvl::core {

// A MIDI parameter of a track: its node is a MidiPassthroughValueAtomNode, whose value the track's
// MIDI parameter container sets on the audio thread; its processor only fills the atom frame.
// Model thread only.
class MidiPassthroughValueAtom : public MidiPassthroughValueAtomBase
{
public:
    using MidiPassthroughValueAtomBase::MidiPassthroughValueAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    const engine::ProcessorCreator* getProcessorCreator() const override;
};

} // namespace kvl::core
