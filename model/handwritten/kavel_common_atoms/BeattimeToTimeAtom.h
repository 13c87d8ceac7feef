#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BeattimeToTimeAtomBase.h"

#include "engine/core/processors/conversion/ConversionAtomProcessors.h"

namespace kvl::common_atoms {

// Beats to seconds at the transport's tempo.
class BeattimeToTimeAtom : public AtomOf<BeattimeToTimeAtomBase, engine::BeattimeToTimeAtomProcessor>
{
};

} // namespace kvl::common_atoms
