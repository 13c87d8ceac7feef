#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MovingMaximumFilterAtomBase.h"

#include "engine/core/processors/filters/FilterAtomProcessors.h"

namespace kvl::common_atoms {

// The window the processors are built with (declared ahead of the class, so that its creator
// finds it); a new length comes with a new processor.
inline engine::WindowSettings processorSettings(const MovingMaximumFilterAtomBase& atom)
{
    return {atom.getLengthInSamplesAt44khz()};
}

// The maximum of the input over length_in_samples_at_44khz samples, scaled with the rate.
class MovingMaximumFilterAtom
    : public AtomOf<MovingMaximumFilterAtomBase, engine::MovingMaximumFilterAtomProcessor>
{
};

} // namespace kvl::common_atoms
