#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultiphaseLfoAtomBase.h"

#include "engine/core/processors/lfo/MultiphaseLfoAtomProcessor.h"

namespace kvl::common_atoms {

// One LFO shape at two phases; `num_phases` shapes only the application's ports.
class MultiphaseLfoAtom : public AtomOf<MultiphaseLfoAtomBase, engine::MultiphaseLfoAtomProcessor>
{
};

} // namespace kvl::common_atoms
