#pragma once

#include "kavel_common_atoms/ArrayAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/tables/TableAtomProcessors.h"

namespace kvl::common_atoms {

// The base of the atoms that hold a list of elements the application edits; their processors only
// provide ports.
class ArrayAtom : public AtomOf<ArrayAtomBase, engine::ArrayAtomProcessor>
{
};

} // namespace kvl::common_atoms
