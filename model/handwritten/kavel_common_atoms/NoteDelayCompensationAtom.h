#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteDelayCompensationAtomBase.h"

#include "engine/core/processors/delay/DelayAtomProcessors.h"

namespace kvl::common_atoms {

// The delay the processors start with (declared ahead of the class, so that its creator finds it).
inline engine::CompensationSettings processorSettings(const NoteDelayCompensationAtomBase& atom)
{
    return {atom.getCompensationDelay()};
}

// Delays note events by compensation_delay frames. A later delay goes to the processors as
// message 0 with a queue made here (engine::NotePdcDelayProcessor::delayArguments).
class NoteDelayCompensationAtom
    : public AtomOf<NoteDelayCompensationAtomBase, engine::NoteDelayCompensationAtomProcessor>
{
};

} // namespace kvl::common_atoms
