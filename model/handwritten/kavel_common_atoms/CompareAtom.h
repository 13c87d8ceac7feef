#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/CompareAtomBase.h"

#include "engine/core/processors/math/MathAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The comparison the processors start with (declared ahead of the class, so that its creator finds
// it rather than the two-input family's settings); later changes come as command 0.
engine::CompareSettings processorSettings(const CompareAtomBase& atom);

// A mask per lane where first and second compare as `comparison` says.
class CompareAtom : public AtomOf<CompareAtomBase, engine::CompareProcessor>
{
public:
    static constexpr std::int32_t comparisonCommand = 0;

    // Posts the comparison's ordinal in every case.
    void applyComparison(olvest::core::EnumValue* value) override
    {
        storeAndPostOrdinal(*this, comparisonCommand, comparison_, value);
    }
};

} // namespace kvl::common_atoms
