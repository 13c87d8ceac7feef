#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/StereoWidthAtomBase.h"

#include "engine/core/processors/audio/StereoWidthAtomProcessor.h"

namespace kvl::common_atoms {

// Stereo width by mid and side.
class StereoWidthAtom : public AtomOf<StereoWidthAtomBase, engine::StereoWidthAtomProcessor>
{
};

} // namespace kvl::common_atoms
