/*
 * Hands the stored pitch-reading flag to processors being built and posts each later setting to
 * the existing ones.
 */
#include "kavel_common_atoms/SineResonatorAtom.h"

namespace kvl::common_atoms {

bool processorSettings(const SineResonatorAtomBase& atom)
{
    return atom.getIsFreqExponentialPitch();
}

void SineResonatorAtom::applyIsFreqExponentialPitch(bool value)
{
    storeAndPostAlways(engine::SineResonatorAtomProcessor::setExponentialPitch, isFreqExponentialPitch_,
                       value);
}

} // namespace kvl::common_atoms
