/*
 * Hands the stored quality flag to processors being built and posts each later setting to the
 * existing ones.
 */
#include "kavel_common_atoms/SineOscillatorAtom.h"

namespace kvl::common_atoms {

bool processorSettings(const SineOscillatorAtomBase& atom)
{
    return atom.getHighQuality();
}

void SineOscillatorAtom::applyHighQuality(bool value)
{
    storeAndPostAlways(engine::SineOscillatorProcessor::setHighQuality, highQuality_, value);
}

} // namespace kvl::common_atoms
