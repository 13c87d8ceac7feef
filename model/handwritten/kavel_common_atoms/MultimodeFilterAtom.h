#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MultimodeFilterAtomBase.h"

#include "engine/core/processors/filters/LadderFilterProcessor.h"

namespace kvl::common_atoms {

// A ladder filter whose output weighs its poles: lowpass, highpass and the modes between.
class MultimodeFilterAtom : public AtomOf<MultimodeFilterAtomBase, engine::MultimodeFilterProcessor>
{
};

} // namespace kvl::common_atoms
