#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PolyphonicMidiVoiceAtomBase.h"

#include "engine/core/processors/voices/PolyphonicProcessors.h"

namespace kvl::common_atoms {

// Spreads a MIDI stream over the voices of its polyphonic module. It is the one place where the
// voices begin, so it runs one processor for all of them, whose outports its node hands out per
// voice.
class PolyphonicMidiVoiceAtom : public AtomOf<PolyphonicMidiVoiceAtomBase, engine::MidiVoiceExpanderProcessor>
{
public:
    bool supportsVoices() const override { return false; }
    kvl::mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::common_atoms
