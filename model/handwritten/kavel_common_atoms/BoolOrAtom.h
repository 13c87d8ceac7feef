#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BoolOrAtomBase.h"

#include "engine/core/processors/routing/BoolExpressionProcessor.h"

namespace kvl::common_atoms {

// The logical OR of two booleans.
class BoolOrAtom : public AtomOf<BoolOrAtomBase, engine::BoolOrProcessor>
{
};

} // namespace kvl::common_atoms
