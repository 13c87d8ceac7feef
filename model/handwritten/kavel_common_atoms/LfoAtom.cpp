/*
 * Hands the LFO's two attributes to its processors by two routes: as starting settings read from
 * the model, and as commands when either is applied later.
 */
#include "kavel_common_atoms/LfoAtom.h"
#include "kavel_core/DelayBounds.h"

namespace kvl::common_atoms {

engine::LfoSettings processorSettings(const LfoAtomBase& atom)
{
    return {.bipolar = atom.getBipolar(),
            .transportTimeAlignmentDelay = atom.getTransportTimeAlignmentDelay()};
}

void LfoAtom::applyBipolar(bool value)
{
    storeAndPostAlways(engine::LfoAtomProcessor::setBipolar, bipolar_, value);
}

void LfoAtom::applyTransportTimeAlignmentDelay(std::int32_t value)
{
    // Checks the incoming value first, ahead of both the store and the post.
    kvl::core::checkDelayFrames(*this, "transport_time_alignment_delay", value);
    storeAndPostAlways(engine::LfoAtomProcessor::setTransportTimeAlignmentDelay, transportTimeAlignmentDelay_,
                       value);
}

} // namespace kvl::common_atoms
