#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MediaSamplerateAtomBase.h"

#include "engine/mirror/sampling/SampleAtomProcessors.h"

namespace kvl::common_atoms {

// The sample rate of a sample; its processor does nothing per slice.
class MediaSamplerateAtom : public AtomOf<MediaSamplerateAtomBase, mirror::MediaSamplerateProcessor>
{
};

} // namespace kvl::common_atoms
