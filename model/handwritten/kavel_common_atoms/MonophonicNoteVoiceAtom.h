#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MonophonicNoteVoiceAtomBase.h"

#include "engine/core/processors/voices/MonophonicVoiceProcessors.h"

namespace kvl::common_atoms {

// The processors start with the atom's `keytrack` (declared ahead of the class, so that its
// creator finds it); later changes come as the command its hook posts.
engine::MonophonicVoiceSettings processorSettings(const MonophonicNoteVoiceAtomBase& atom);

// One voice driven by notes.
class MonophonicNoteVoiceAtom
    : public AtomOf<MonophonicNoteVoiceAtomBase, engine::MonophonicNoteVoiceAtomProcessor>
{
};

} // namespace kvl::common_atoms
