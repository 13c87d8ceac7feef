/*
 * Carries invert to the processors, as a starting value and as a message on each later apply.
 */
#include "kavel_common_atoms/MuteAtom.h"

namespace kvl::common_atoms {

bool processorSettings(const MuteAtomBase& atom)
{
    return atom.getInvert();
}

void MuteAtom::applyInvert(bool value)
{
    storeAndPostAlways(engine::MuteProcessor::invertMessage, invert_, value);
}

} // namespace kvl::common_atoms
