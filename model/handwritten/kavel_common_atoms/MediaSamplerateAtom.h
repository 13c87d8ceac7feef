#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MediaSamplerateAtomBase.h"

namespace kvl::common_atoms {

// The sample rate of a sample. Its processor is still to come: until then it asks for none and its node
// idles.
class MediaSamplerateAtom : public IdleAtomOf<MediaSamplerateAtomBase>
{
};

} // namespace kvl::common_atoms
