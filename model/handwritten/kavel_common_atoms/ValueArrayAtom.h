#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/ValueArrayAtomBase.h"

#include "engine/core/processors/tables/TableAtomProcessors.h"

namespace kvl::common_atoms {

// A list of values the application edits; its processor only provides ports.
class ValueArrayAtom : public AtomOf<ValueArrayAtomBase, engine::ValueArrayAtomProcessor>
{
};

} // namespace kvl::common_atoms
