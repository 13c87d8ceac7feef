#pragma once

#include "kavel_common_atoms/AhdsrAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/envelopes/AhdsrAtomProcessor.h"

namespace kvl::common_atoms {

// An attack, hold, decay, sustain and release envelope driven by gate events.
class AhdsrAtom : public AtomOf<AhdsrAtomBase, engine::AhdsrAtomProcessor>
{
};

} // namespace kvl::common_atoms
