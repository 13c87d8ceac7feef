#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SineResonatorAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// A resonator ringing at a frequency given in hertz or, exponentially, as a pitch. Its processor
// is still to come: until then it asks for none and its node idles.
class SineResonatorAtom : public IdleAtomOf<SineResonatorAtomBase>
{
public:
    static constexpr std::int32_t exponentialPitchCommand = 0;

    // Posts the setting in every case.
    void applyIsFreqExponentialPitch(bool value) override
    {
        storeAndPostAlways(exponentialPitchCommand, isFreqExponentialPitch_, value);
    }
};

} // namespace kvl::common_atoms
