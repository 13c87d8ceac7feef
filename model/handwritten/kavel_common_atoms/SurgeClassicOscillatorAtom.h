#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SurgeClassicOscillatorAtomBase.h"

#include "engine/core/processors/oscillators/SurgeClassicOscillatorAtomProcessor.h"

namespace kvl::common_atoms {

// The classic band-limited oscillator: saw, pulse and sub, unison, sync; every setting is a port.
class SurgeClassicOscillatorAtom
    : public AtomOf<SurgeClassicOscillatorAtomBase, engine::SurgeClassicOscillatorAtomProcessor>
{
};

} // namespace kvl::common_atoms
