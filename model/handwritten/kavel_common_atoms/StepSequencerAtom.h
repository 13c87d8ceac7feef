#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/StepSequencerAtomBase.h"
#include "kavel_core/DelayBounds.h"

#include "engine/core/processors/events/EventAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// Counts pattern steps in time with the transport; transport_time_alignment_delay (frames) reaches the
// processor as command 0.
class StepSequencerAtom : public AtomOf<StepSequencerAtomBase, engine::StepSequencerAtomProcessor>
{
public:
    static constexpr std::int32_t alignmentDelayCommand = 0;

    // Stored when it differs, posted (int32) in every case.
    void applyTransportTimeAlignmentDelay(std::int32_t value) override
    {
        kvl::core::checkDelayFrames(*this, "transport_time_alignment_delay", value);
        storeAndPostAlways(alignmentDelayCommand, transportTimeAlignmentDelay_, value);
    }
};

} // namespace kvl::common_atoms
