#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MonophonicMidiVoiceAtomBase.h"

#include "engine/core/processors/voices/MonophonicVoiceProcessors.h"

namespace kvl::common_atoms {

// One voice driven by a MIDI stream.
class MonophonicMidiVoiceAtom
    : public AtomOf<MonophonicMidiVoiceAtomBase, engine::MonophonicMidiVoiceProcessor>
{
};

} // namespace kvl::common_atoms
