#include "kavel_common_atoms/LfoAtom.h"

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
    storeAndPostAlways(engine::LfoAtomProcessor::setTransportTimeAlignmentDelay, transportTimeAlignmentDelay_,
                       value);
}

} // namespace kvl::common_atoms
