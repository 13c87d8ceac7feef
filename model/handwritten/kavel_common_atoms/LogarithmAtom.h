#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LogarithmAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

namespace kvl::common_atoms {

// ln x.
class LogarithmAtom : public AtomOf<LogarithmAtomBase, engine::LogarithmProcessor>
{
};

} // namespace kvl::common_atoms
