#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/GateDetectorAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

namespace kvl::common_atoms {

// Gate events from a signal crossing a threshold.
class GateDetectorAtom : public AtomOf<GateDetectorAtomBase, engine::GateDetectorAtomProcessor>
{
};

} // namespace kvl::common_atoms
