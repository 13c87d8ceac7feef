#pragma once

#include "kavel_common_atoms/AllpassFilterAtomBase.h"
#include "kavel_common_atoms/AtomGlue.h"

#include "engine/core/processors/filters/FilterAtomProcessors.h"

namespace kvl::common_atoms {

// The line the processors are built with (declared ahead of the class, so that its creator finds
// it); a new max_delay_time comes with a new processor.
inline engine::AllpassSettings processorSettings(const AllpassFilterAtomBase& atom)
{
    return {atom.getMaxDelayTime()};
}

// An allpass diffuser with a delay of up to max_delay_time seconds.
class AllpassFilterAtom : public AtomOf<AllpassFilterAtomBase, engine::AllpassFilterAtomProcessor>
{
};

} // namespace kvl::common_atoms
