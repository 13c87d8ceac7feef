#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/RangedMonophonicVoiceAtomBase.h"

#include "engine/core/processors/voices/MonophonicVoiceProcessors.h"

namespace kvl::common_atoms {

// The processors start with the atom's key and velocity range; later changes come as the commands
// its four hooks post.
engine::MonophonicVoiceSettings processorSettings(const RangedMonophonicVoiceAtomBase& atom);

// A note voice that answers only the notes inside its key and velocity range.
class RangedMonophonicVoiceAtom
    : public AtomOf<RangedMonophonicVoiceAtomBase, engine::RangedMonophonicVoiceAtomProcessor>
{
};

} // namespace kvl::common_atoms
