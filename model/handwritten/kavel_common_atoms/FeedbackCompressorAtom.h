#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/FeedbackCompressorAtomBase.h"

#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"

namespace kvl::common_atoms {

// A compressor whose gain follows the level of its own output.
class FeedbackCompressorAtom
    : public AtomOf<FeedbackCompressorAtomBase, engine::FeedbackCompressorAtomProcessor>
{
};

} // namespace kvl::common_atoms
