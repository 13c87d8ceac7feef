#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BoolAndAtomBase.h"

#include "engine/core/processors/routing/BoolExpressionProcessor.h"

namespace kvl::common_atoms {

// The logical AND of two booleans.
class BoolAndAtom : public AtomOf<BoolAndAtomBase, engine::BoolAndProcessor>
{
};

} // namespace kvl::common_atoms
