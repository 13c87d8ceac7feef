#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MonophonicMidiVoiceAtomBase.h"

namespace kvl::common_atoms {

// One voice driven by a MIDI stream. Its processor is still to come: until then it asks for none and its node
// idles.
class MonophonicMidiVoiceAtom : public IdleAtomOf<MonophonicMidiVoiceAtomBase>
{
};

} // namespace kvl::common_atoms
