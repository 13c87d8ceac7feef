#pragma once

#include "kavel_common_atoms/AnalogAdsrAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/envelopes/AnalogAdsrProcessor.h"

namespace kvl::common_atoms {

// An ADSR envelope with the curves of an analog one.
class AnalogAdsrAtom : public AtomOf<AnalogAdsrAtomBase, engine::AnalogAdsrProcessor>
{
};

} // namespace kvl::common_atoms
