#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SineOscillatorAtomBase.h"

#include "engine/core/processors/oscillators/SineOscillatorProcessor.h"

namespace kvl::common_atoms {

// The quality its processors start with (declared ahead of the class, so that its creator finds it).
bool processorSettings(const SineOscillatorAtomBase& atom);

// A parabolic sine oscillator. `high_quality` reaches the processors built before it as message 0:
// stored when it differs, posted in every case.
class SineOscillatorAtom : public AtomOf<SineOscillatorAtomBase, engine::SineOscillatorProcessor>
{
public:
    void applyHighQuality(bool value) override;
};

} // namespace kvl::common_atoms
