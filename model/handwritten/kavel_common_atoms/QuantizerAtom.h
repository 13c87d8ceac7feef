#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/QuantizerAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// The value on a grid of spacing step, shifted by offset steps.
class QuantizerAtom : public AtomOf<QuantizerAtomBase, engine::QuantizerAtomProcessor>
{
};

} // namespace kvl::common_atoms
