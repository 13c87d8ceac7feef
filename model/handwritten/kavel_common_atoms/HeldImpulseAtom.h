#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/HeldImpulseAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

namespace kvl::common_atoms {

// An impulse held for a set time after each event.
class HeldImpulseAtom : public AtomOf<HeldImpulseAtomBase, engine::HeldImpulseAtomProcessor>
{
};

} // namespace kvl::common_atoms
