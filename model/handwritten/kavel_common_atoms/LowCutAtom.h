#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LowCutAtomBase.h"

namespace kvl::common_atoms {

// A low-cut of pole_count cascaded poles, each the complement of the high-cut's.
class LowCutAtom : public AtomOf<LowCutAtomBase, engine::LowCutAtomProcessor>
{
};

} // namespace kvl::common_atoms
