#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/StepSequencerAtomBase.h"

#include <cstdint>

namespace kvl::common_atoms {

// Steps through its values in time with the transport; transport_time_alignment_delay (frames) reaches the
// node as command 0. Its processor is still to come: until then it asks for none and its node idles.
class StepSequencerAtom : public IdleAtomOf<StepSequencerAtomBase>
{
public:
    static constexpr std::int32_t alignmentDelayCommand = 0;

    // Stored when it differs, posted (int32) in every case.
    void applyTransportTimeAlignmentDelay(std::int32_t value) override
    {
        storeAndPostAlways(alignmentDelayCommand, transportTimeAlignmentDelay_, value);
    }
};

} // namespace kvl::common_atoms
