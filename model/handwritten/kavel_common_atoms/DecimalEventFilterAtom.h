#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DecimalEventFilterAtomBase.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

namespace kvl::common_atoms {

// The comparison and its value as the processor is built with them (declared ahead of the class, so that its
// creator finds them); the processor keeps them for its life.
engine::DecimalEventFilterSettings processorSettings(const DecimalEventFilterAtomBase& atom);

// Passes the decimal events whose value compares true with comparison_value.
class DecimalEventFilterAtom
    : public AtomOf<DecimalEventFilterAtomBase, engine::DecimalEventFilterAtomProcessor>
{
};

} // namespace kvl::common_atoms
