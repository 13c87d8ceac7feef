#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PolynomialArrayAtomBase.h"

#include "engine/core/processors/tables/TableAtomProcessors.h"

namespace kvl::common_atoms {

// A list of curve points the application edits; its processor only provides ports.
class PolynomialArrayAtom : public AtomOf<PolynomialArrayAtomBase, engine::PolynomialArrayAtomProcessor>
{
};

} // namespace kvl::common_atoms
