#pragma once

#include "kavel_common_atoms/AmpAndPanAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/routing/MixerModuleProcessor.h"

namespace kvl::common_atoms {

// Gain and pan of a signal, as a mixer channel's gain stage.
class AmpAndPanAtom : public AtomOf<AmpAndPanAtomBase, engine::MixerModuleProcessor>
{
};

} // namespace kvl::common_atoms
