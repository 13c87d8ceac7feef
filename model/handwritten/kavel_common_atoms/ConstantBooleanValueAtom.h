#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ConstantBooleanValueAtomBase.h"

#include "engine/core/processors/constants/ConstantProcessors.h"

namespace kvl::common_atoms {

// A constant boolean parameter.
class ConstantBooleanValueAtom
    : public ConstantAtomOf<ConstantBooleanValueAtomBase, engine::ConstantBooleanValueAtomProcessor>
{
};

} // namespace kvl::common_atoms
