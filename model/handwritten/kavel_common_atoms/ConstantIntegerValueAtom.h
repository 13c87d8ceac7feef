#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ConstantIntegerValueAtomBase.h"

#include "engine/core/processors/constants/ConstantProcessors.h"

namespace kvl::common_atoms {

// A constant integer parameter.
class ConstantIntegerValueAtom
    : public ConstantAtomOf<ConstantIntegerValueAtomBase, engine::ConstantIntegerValueAtomProcessor>
{
};

} // namespace kvl::common_atoms
