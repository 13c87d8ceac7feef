#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultiplexerAtomBase.h"

#include "engine/core/processors/audio/MultiplexerAtomProcessor.h"

namespace kvl::common_atoms {

// One of `inputs` signals, picked by the selector.
class MultiplexerAtom : public AtomOf<MultiplexerAtomBase, engine::MultiplexerAtomProcessor>
{
};

} // namespace kvl::common_atoms
