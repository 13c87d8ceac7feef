#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/NestedAllpassFilterAtomBase.h"

#include "engine/core/processors/filters/FilterAtomProcessors.h"

namespace kvl::common_atoms {

// The lines the processors are built with (declared ahead of the class, so that its creator finds
// them).
inline engine::AllpassSettings processorSettings(const NestedAllpassFilterAtomBase& atom)
{
    return {atom.getMaxDelayTime()};
}

// An allpass inside the delay path of another, delays of up to max_delay_time seconds.
class NestedAllpassFilterAtom
    : public AtomOf<NestedAllpassFilterAtomBase, engine::NestedAllpassFilterAtomProcessor>
{
};

} // namespace kvl::common_atoms
