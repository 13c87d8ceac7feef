#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SineOscillatorAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// A sine oscillator. Its processor is still to come: until then it asks for none and its node
// idles.
class SineOscillatorAtom : public IdleAtomOf<SineOscillatorAtomBase>
{
public:
    static constexpr std::int32_t highQualityCommand = 0;

    // Posts the setting in every case.
    void applyHighQuality(bool value) override
    {
        storeAndPostAlways(highQualityCommand, highQuality_, value);
    }
};

} // namespace kvl::common_atoms
