#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IntToBoolAtomBase.h"

#include "engine/core/processors/conversion/ConversionAtomProcessors.h"

namespace kvl::common_atoms {

// Integer events to boolean events: true for any value but 0.
class IntToBoolAtom : public AtomOf<IntToBoolAtomBase, engine::IntToBoolAtomProcessor>
{
};

} // namespace kvl::common_atoms
