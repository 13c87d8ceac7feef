#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MediaLengthAtomBase.h"

#include "engine/mirror/sampling/SampleAtomProcessors.h"

namespace kvl::common_atoms {

// The length of a sample; its processor does nothing per slice.
class MediaLengthAtom : public AtomOf<MediaLengthAtomBase, mirror::MediaLengthProcessor>
{
};

} // namespace kvl::common_atoms
