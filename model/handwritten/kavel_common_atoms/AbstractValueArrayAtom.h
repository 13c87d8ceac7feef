#pragma once

#include "kavel_common_atoms/AbstractValueArrayAtomBase.h"
#include "kavel_common_atoms/ArrayAtom.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/tables/TableAtomProcessors.h"

namespace kvl::common_atoms {

// The base of the value arrays: elements with a float value, a value type and an edit style.
class AbstractValueArrayAtom
    : public AtomOf<AbstractValueArrayAtomBase, engine::AbstractValueArrayAtomProcessor>
{
};

} // namespace kvl::common_atoms
