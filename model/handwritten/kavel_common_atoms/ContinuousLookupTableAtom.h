#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ContinuousLookupTableAtomBase.h"
#include "kavel_common_atoms/LookupTableAtom.h"

#include "engine/core/processors/tables/TableAtomProcessors.h"

namespace kvl::common_atoms {

// A lookup table whose processor only holds the table.
class ContinuousLookupTableAtom
    : public AtomOf<ContinuousLookupTableAtomBase, engine::ContinuousLookupTableAtomProcessor>
{
};

} // namespace kvl::common_atoms
