#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ClockAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

namespace kvl::common_atoms {

// Ticks at a rate in Hz, or on the song's grid of a period in whole notes while synchronised.
class ClockAtom : public AtomOf<ClockAtomBase, engine::ClockAtomProcessor>
{
};

} // namespace kvl::common_atoms
