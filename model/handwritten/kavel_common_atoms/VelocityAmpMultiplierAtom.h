#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/VelocityAmpMultiplierAtomBase.h"

#include "engine/core/processors/audio/VelocityAmpMultiplierAtomProcessor.h"

namespace kvl::common_atoms {

// A gain that follows velocity by an amount in dB.
class VelocityAmpMultiplierAtom
    : public AtomOf<VelocityAmpMultiplierAtomBase, engine::VelocityAmpMultiplierAtomProcessor>
{
};

} // namespace kvl::common_atoms
