#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/LfoAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// A low-frequency oscillator, bipolar or unipolar, aligned with the transport. Its processor is
// still to come: until then it asks for none and its node idles. Both settings are posted in
// every case.
class LfoAtom : public IdleAtomOf<LfoAtomBase>
{
public:
    static constexpr std::int32_t bipolarCommand = 0;
    static constexpr std::int32_t alignmentDelayCommand = 1;

    void applyBipolar(bool value) override { storeAndPostAlways(bipolarCommand, bipolar_, value); }
    // The delay (frames) by which the oscillator's transport alignment lags.
    void applyTransportTimeAlignmentDelay(std::int32_t value) override
    {
        storeAndPostAlways(alignmentDelayCommand, transportTimeAlignmentDelay_, value);
    }
};

} // namespace kvl::common_atoms
