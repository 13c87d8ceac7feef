#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/VibratoDelaytimeModulationAtomBase.h"

#include "engine/core/processors/utility/UtilityAtomProcessors.h"

namespace kvl::common_atoms {

// The settings the processors start with (declared ahead of the class, so that its creator finds
// them).
engine::VibratoSettings processorSettings(const VibratoDelaytimeModulationAtomBase& atom);

// The delay-time offset that turns a delay line into a vibrato.
class VibratoDelaytimeModulationAtom
    : public AtomOf<VibratoDelaytimeModulationAtomBase, engine::VibratoDelaytimeModulationAtomProcessor>
{
};

} // namespace kvl::common_atoms
