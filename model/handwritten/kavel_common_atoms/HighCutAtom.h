#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/HighCutAtomBase.h"

namespace kvl::common_atoms {

// A one-pole high-cut (low-pass) of pole_count cascaded poles.
class HighCutAtom : public AtomOf<HighCutAtomBase, engine::HighCutAtomProcessor>
{
};

} // namespace kvl::common_atoms
