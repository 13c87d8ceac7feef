#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ConstantAddAtomBase.h"

#include "engine/core/processors/constants/ConstantProcessors.h"

namespace kvl::common_atoms {

// The input plus the constant.
class ConstantAddAtom : public ConstantAtomOf<ConstantAddAtomBase, engine::ConstantAddProcessor>
{
};

} // namespace kvl::common_atoms
