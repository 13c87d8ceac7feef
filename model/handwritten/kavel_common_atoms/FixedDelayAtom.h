#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/FixedDelayAtomBase.h"

#include "engine/core/processors/delay/DelayAtomProcessors.h"

namespace kvl::common_atoms {

// The length the processors are built with (declared ahead of the class, so that its creator
// finds it); a new length comes with a new processor.
inline engine::FixedDelaySettings processorSettings(const FixedDelayAtomBase& atom)
{
    return {atom.getLengthInSamplesAt44khz()};
}

// Delays audio by length_in_samples_at_44khz frames, scaled with the rate.
class FixedDelayAtom : public AtomOf<FixedDelayAtomBase, engine::FixedDelayAtomProcessor>
{
};

} // namespace kvl::common_atoms
