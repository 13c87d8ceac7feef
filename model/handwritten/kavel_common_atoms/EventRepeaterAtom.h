#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/EventRepeaterAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

namespace kvl::common_atoms {

// Repeats incoming events an interval apart for a duration.
class EventRepeaterAtom : public AtomOf<EventRepeaterAtomBase, engine::EventRepeaterAtomProcessor>
{
};

} // namespace kvl::common_atoms
