#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SineResonatorAtomBase.h"

#include "engine/core/processors/oscillators/SineResonatorAtomProcessor.h"

namespace kvl::common_atoms {

// Whether its processors start reading the frequency as a MIDI note (declared ahead of the class,
// so that its creator finds it).
bool processorSettings(const SineResonatorAtomBase& atom);

// A struck, decaying sine. `is_freq_exponential_pitch` reaches the processors built before it as
// message 0 (stored when it differs, posted in every case).
class SineResonatorAtom : public AtomOf<SineResonatorAtomBase, engine::SineResonatorAtomProcessor>
{
public:
    void applyIsFreqExponentialPitch(bool value) override;
};

} // namespace kvl::common_atoms
