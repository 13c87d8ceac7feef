#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/EventRepeaterAtomBase.h"

namespace kvl::common_atoms {

// Repeats incoming events. Its processor is still to come: until then it asks for none and its node idles.
class EventRepeaterAtom : public IdleAtomOf<EventRepeaterAtomBase>
{
};

} // namespace kvl::common_atoms
