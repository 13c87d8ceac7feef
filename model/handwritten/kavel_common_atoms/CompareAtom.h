#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/CompareAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// The comparison of the first input with the second as a boolean. Its processor is still to
// come: until then it asks for none and its node idles.
class CompareAtom : public IdleAtomOf<CompareAtomBase>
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
