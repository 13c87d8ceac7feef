#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ConstantValueAtomBase.h"

#include "engine/core/processors/constants/ConstantProcessors.h"

namespace kvl::common_atoms {

// A constant signal.
class ConstantValueAtom : public ConstantAtomOf<ConstantValueAtomBase, engine::ConstantValueProcessor>
{
};

} // namespace kvl::common_atoms
