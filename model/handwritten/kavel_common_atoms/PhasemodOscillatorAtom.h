#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PhasemodOscillatorAtomBase.h"

#include "engine/core/processors/oscillators/PhasemodOscillatorAtomProcessor.h"

namespace kvl::common_atoms {

// A sine with phase modulation.
class PhasemodOscillatorAtom
    : public AtomOf<PhasemodOscillatorAtomBase, engine::PhasemodOscillatorAtomProcessor>
{
};

} // namespace kvl::common_atoms
