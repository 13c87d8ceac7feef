#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ExponentialAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// e^x.
class ExponentialAtom : public AtomOf<ExponentialAtomBase, engine::ExponentialProcessor>
{
};

} // namespace kvl::common_atoms
