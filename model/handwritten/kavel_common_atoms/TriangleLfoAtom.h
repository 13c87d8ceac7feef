#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/TriangleLfoAtomBase.h"

#include "engine/core/processors/lfo/TriangleLfoProcessor.h"

namespace kvl::common_atoms {

// A plain audio-rate triangle.
class TriangleLfoAtom : public AtomOf<TriangleLfoAtomBase, engine::TriangleLfoProcessor>
{
};

} // namespace kvl::common_atoms
