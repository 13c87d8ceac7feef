#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MixAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// Sums its inputs with equal gain or equal power. Its processor is still to come: until then it
// asks for none and its node idles.
class MixAtom : public IdleAtomOf<MixAtomBase>
{
public:
    static constexpr std::int32_t mixModeCommand = 0;

    // Posts the mode's ordinal in every case.
    void applyMixMode(olvest::core::EnumValue* value) override
    {
        storeAndPostOrdinal(*this, mixModeCommand, mixMode_, value);
    }
};

} // namespace kvl::common_atoms
