#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NoteRangeFilterAtomBase.h"

namespace kvl::common_atoms {

// Passes the notes inside a key and velocity range. Its processor is still to come: until then it asks for
// none and its node idles.
class NoteRangeFilterAtom : public IdleAtomOf<NoteRangeFilterAtomBase>
{
};

} // namespace kvl::common_atoms
