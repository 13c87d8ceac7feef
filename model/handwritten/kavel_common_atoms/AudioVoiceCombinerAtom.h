#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/AudioVoiceCombinerAtomBase.h"

namespace kvl::common_atoms {

// Sums the audio of the voices of its polyphonic module: one processor for all of them. Its
// processor and node class are still to come: until then it asks for no processors and its plain
// atom node idles.
class AudioVoiceCombinerAtom : public IdleAtomOf<AudioVoiceCombinerAtomBase>
{
public:
    bool supportsVoices() const override { return false; }
};

} // namespace kvl::common_atoms
