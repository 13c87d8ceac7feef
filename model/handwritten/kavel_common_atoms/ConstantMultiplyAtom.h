#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ConstantMultiplyAtomBase.h"

#include "engine/core/processors/constants/ConstantProcessors.h"

namespace kvl::common_atoms {

// The input times the constant.
class ConstantMultiplyAtom
    : public ConstantAtomOf<ConstantMultiplyAtomBase, engine::ConstantMultiplyProcessor>
{
};

} // namespace kvl::common_atoms
