#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MediaLengthAtomBase.h"

namespace kvl::common_atoms {

// The length of a sample. Its processor is still to come: until then it asks for none and its node idles.
class MediaLengthAtom : public IdleAtomOf<MediaLengthAtomBase>
{
};

} // namespace kvl::common_atoms
