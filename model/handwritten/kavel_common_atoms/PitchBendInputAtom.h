#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PitchBendInputAtomBase.h"

#include "engine/core/processors/notes/NoteAtomProcessors.h"

namespace kvl::common_atoms {

// The bend range in semitones, read when the processor is built.
float processorSettings(const PitchBendInputAtomBase& atom);

// The pitch bend of the MIDI input in semitones, over its range.
class PitchBendInputAtom : public AtomOf<PitchBendInputAtomBase, engine::PitchBendInputProcessor>
{
};

} // namespace kvl::common_atoms
