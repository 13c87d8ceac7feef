/*
 * Reads the starting settings of the delay, mix and vibrato processors from their atoms, with one
 * overload per atom base.
 */
#include "kavel_common_atoms/AudioDelayAtom.h"
#include "kavel_common_atoms/MixAtom.h"
#include "kavel_common_atoms/VibratoDelaytimeModulationAtom.h"

namespace kvl::common_atoms {

engine::AudioDelaySettings processorSettings(const AudioDelayAtomBase& atom)
{
    return {atom.getMaxDelayTime()};
}

engine::MixSettings processorSettings(const MixAtomBase& atom)
{
    const olvest::core::EnumValue* mode = atom.getMixMode();
    // An atom without a mix mode gets id 0.
    return {mode ? mode->getValueId() : 0};
}

engine::VibratoSettings processorSettings(const VibratoDelaytimeModulationAtomBase& atom)
{
    return {atom.getTimeRangeInSeconds()};
}

} // namespace kvl::common_atoms
