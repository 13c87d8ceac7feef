#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/AudioDelayAtomBase.h"

#include "engine/core/processors/utility/UtilityAtomProcessors.h"

namespace kvl::common_atoms {

// The settings the processors start with (declared ahead of the class, so that its creator finds
// them).
engine::AudioDelaySettings processorSettings(const AudioDelayAtomBase& atom);

// A modulatable delay line with feedback and dry/wet mix; max_delay_time follows a rebuilt processor.
class AudioDelayAtom : public AtomOf<AudioDelayAtomBase, engine::AudioDelayProcessor>
{
};

} // namespace kvl::common_atoms
