#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/InterleaveAtomBase.h"

#include "engine/core/processors/audio/InterleaveProcessor.h"

namespace kvl::common_atoms {

// One-channel signals joined into one.
class InterleaveAtom : public AtomOf<InterleaveAtomBase, engine::InterleaveProcessor>
{
};

} // namespace kvl::common_atoms
