#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ImpulseAtomBase.h"

#include "engine/core/processors/events/BandlimitedImpulseProcessor.h"

namespace kvl::common_atoms {

// A band-limited impulse for each trigger.
class ImpulseAtom : public AtomOf<ImpulseAtomBase, engine::BandlimitedImpulseProcessor>
{
};

} // namespace kvl::common_atoms
