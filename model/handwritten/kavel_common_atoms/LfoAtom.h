#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LfoAtomBase.h"

#include "engine/core/processors/lfo/LfoAtomProcessor.h"

#include <cstdint>

namespace kvl::common_atoms {

// The settings its processors start with (declared ahead of the class, so that its creator finds
// them).
engine::LfoSettings processorSettings(const LfoAtomBase& atom);

// The shaped LFO. `bipolar` (command 0) and `transport_time_alignment_delay` (command 1, frames)
// reach the processors built before them: stored when they differ, posted in every case.
class LfoAtom : public AtomOf<LfoAtomBase, engine::LfoAtomProcessor>
{
public:
    void applyBipolar(bool value) override;
    void applyTransportTimeAlignmentDelay(std::int32_t value) override;
};

} // namespace kvl::common_atoms
