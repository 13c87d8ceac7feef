#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LinearToRangedLogAtomBase.h"

#include "engine/core/processors/conversion/ConversionAtomProcessors.h"

namespace kvl::common_atoms {

// The settings the processors start with (declared ahead of the class, so that its creator finds
// them).
engine::RangedLogSettings processorSettings(const LinearToRangedLogAtomBase& atom);

// Amplitudes to 0..1 over range_in_decibels, linear in decibels; the range follows a rebuilt processor.
class LinearToRangedLogAtom : public AtomOf<LinearToRangedLogAtomBase, engine::LinearToRangedLogAtomProcessor>
{
};

} // namespace kvl::common_atoms
