#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/TimerAtomBase.h"

#include "engine/core/processors/events/TimerProcessor.h"

namespace kvl::common_atoms {

// Trigger events after a set time.
class TimerAtom : public AtomOf<TimerAtomBase, engine::TimerProcessor>
{
};

} // namespace kvl::common_atoms
