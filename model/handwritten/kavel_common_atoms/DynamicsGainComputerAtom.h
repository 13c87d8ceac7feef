#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/DynamicsAtomSettings.h"
#include "kavel_common_atoms/DynamicsGainComputerAtomBase.h"

namespace kvl::common_atoms {

// Where the processors publish the input level's range (declared ahead of the class, so that its
// creator finds it).
inline engine::LevelRangeSettings processorSettings(const DynamicsGainComputerAtomBase& atom)
{
    return levelRangeSettings(atom);
}

// Gain from a level in dB through two rounded knees; publishes the level's range through its
// analysis helper.
class DynamicsGainComputerAtom
    : public AtomOf<DynamicsGainComputerAtomBase, engine::DynamicsGainComputerAtomProcessor>
{
};

} // namespace kvl::common_atoms
