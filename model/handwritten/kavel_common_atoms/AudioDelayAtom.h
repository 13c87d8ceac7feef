#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/AudioDelayAtomBase.h"

namespace kvl::common_atoms {

// The input delayed by up to max_delay_time seconds. Its processor is still to come: until then it
// asks for none and its node idles.
class AudioDelayAtom : public IdleAtomOf<AudioDelayAtomBase>
{
};

} // namespace kvl::common_atoms
