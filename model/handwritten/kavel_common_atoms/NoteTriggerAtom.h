#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteTriggerAtomBase.h"

namespace kvl::common_atoms {

// A trigger event for each note-on. Its processor is still to come: until then it asks for none and its node
// idles.
class NoteTriggerAtom : public IdleAtomOf<NoteTriggerAtomBase>
{
};

} // namespace kvl::common_atoms
