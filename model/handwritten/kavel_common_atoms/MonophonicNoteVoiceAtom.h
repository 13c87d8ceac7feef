#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MonophonicNoteVoiceAtomBase.h"

namespace kvl::common_atoms {

// One voice driven by notes; `keytrack` reaches the node from its generated hook. Its processor is
// still to come: until then it asks for none and its node idles.
class MonophonicNoteVoiceAtom : public IdleAtomOf<MonophonicNoteVoiceAtomBase>
{
};

} // namespace kvl::common_atoms
