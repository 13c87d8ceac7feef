#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MoogLpfAtomBase.h"

#include "engine/core/processors/filters/LadderFilterProcessor.h"

namespace kvl::common_atoms {

// A four-pole ladder lowpass.
class MoogLpfAtom : public AtomOf<MoogLpfAtomBase, engine::MoogFilterProcessor>
{
};

} // namespace kvl::common_atoms
