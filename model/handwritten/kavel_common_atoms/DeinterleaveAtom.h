#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DeinterleaveAtomBase.h"

#include "engine/core/processors/audio/DeinterleaveProcessor.h"

namespace kvl::common_atoms {

// A signal split into its channels.
class DeinterleaveAtom : public AtomOf<DeinterleaveAtomBase, engine::DeinterleaveProcessor>
{
};

} // namespace kvl::common_atoms
