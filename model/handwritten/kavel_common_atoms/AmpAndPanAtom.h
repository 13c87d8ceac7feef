#pragma once

#include "kavel_common_atoms/AmpAndPanAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/routing/MixerModuleProcessor.h"

namespace kvl::common_atoms {

// Volume and pan of a signal, with the mixer's pan law.
class AmpAndPanAtom : public AtomOf<AmpAndPanAtomBase, engine::MixerModuleProcessor>
{
};

} // namespace kvl::common_atoms
