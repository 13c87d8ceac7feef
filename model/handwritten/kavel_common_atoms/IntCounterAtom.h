#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntCounterAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

namespace kvl::common_atoms {

// Counts set and add events within 0..15; its "value" relationship stays in the model.
class IntCounterAtom : public AtomOf<IntCounterAtomBase, engine::IntCounterProcessor>
{
};

} // namespace kvl::common_atoms
