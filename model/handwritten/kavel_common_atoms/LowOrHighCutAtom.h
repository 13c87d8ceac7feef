#pragma once

#include "kavel_common_atoms/LowOrHighCutAtomBase.h"

#include "engine/core/processors/filters/FilterAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The pole count the cut processors start with (declared ahead of the atom classes, so that their
// creators find it).
inline engine::CutSettings processorSettings(const LowOrHighCutAtomBase& atom)
{
    return {atom.getPoleCount()};
}

// What the low-cut and the high-cut atom share: their pole count (1 to 4), posted as command 0
// in every case.
class LowOrHighCutAtom : public LowOrHighCutAtomBase
{
public:
    static constexpr std::int32_t poleCountCommand = engine::LowOrHighCutAtomProcessor::poleCountMessage;

    void applyPoleCount(std::int32_t value) override
    {
        storeAndPostAlways(poleCountCommand, poleCount_, value);
    }
};

} // namespace kvl::common_atoms
