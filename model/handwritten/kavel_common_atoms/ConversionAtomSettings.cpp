/*
 * Copies the two conversion atoms' attributes into their processors' settings; the values are
 * positional, so their order must match the settings' members.
 */
#include "kavel_common_atoms/IntToAudioAtom.h"
#include "kavel_common_atoms/LinearToRangedLogAtom.h"

namespace kvl::common_atoms {

engine::IntToAudioSettings processorSettings(const IntToAudioAtomBase& atom)
{
    return {atom.getMultiplier(), atom.getOffset(), atom.getSmoothing()};
}

engine::RangedLogSettings processorSettings(const LinearToRangedLogAtomBase& atom)
{
    return {atom.getRangeInDecibels()};
}

} // namespace kvl::common_atoms
