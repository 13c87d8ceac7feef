#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PanAtomBase.h"

#include "engine/core/processors/utility/UtilityAtomProcessors.h"

namespace kvl::common_atoms {

// A mono signal panned to stereo.
class PanAtom : public AtomOf<PanAtomBase, engine::PanAtomProcessor>
{
};

} // namespace kvl::common_atoms
