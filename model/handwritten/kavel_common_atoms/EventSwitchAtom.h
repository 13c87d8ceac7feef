#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/EventSwitchAtomBase.h"

#include "engine/core/processors/events/EventSwitchProcessor.h"

namespace kvl::common_atoms {

// Passes the events of the input that its selector picks.
class EventSwitchAtom : public AtomOf<EventSwitchAtomBase, engine::EventSwitchProcessor>
{
};

} // namespace kvl::common_atoms
