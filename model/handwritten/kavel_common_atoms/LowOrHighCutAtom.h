#pragma once

#include "kavel_common_atoms/LowOrHighCutAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// What the low-cut and the high-cut atom share: their pole count (1 to 4), posted as command 0
// in every case.
class LowOrHighCutAtom : public LowOrHighCutAtomBase
{
public:
    static constexpr std::int32_t poleCountCommand = 0;

    void applyPoleCount(std::int32_t value) override
    {
        storeAndPostAlways(poleCountCommand, poleCount_, value);
    }
};

} // namespace kvl::common_atoms
