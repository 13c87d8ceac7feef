#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/EnvelopeFollowerAtomBase.h"

#include "engine/core/processors/utility/UtilityAtomProcessors.h"

namespace kvl::common_atoms {

// The level of a signal with attack and release times.
class EnvelopeFollowerAtom : public AtomOf<EnvelopeFollowerAtomBase, engine::EnvelopeFollowerProcessor>
{
};

} // namespace kvl::common_atoms
