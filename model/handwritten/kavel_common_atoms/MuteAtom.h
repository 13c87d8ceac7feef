#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/MuteAtomBase.h"

#include "engine/core/processors/audio/MuteAtomProcessor.h"

namespace kvl::common_atoms {

// The invert flag its processors start with (declared ahead of the class, so that its creator finds it).
bool processorSettings(const MuteAtomBase& atom);

// Mutes a signal with a 20 ms fade; `invert` exchanges the meaning of the mute input and reaches
// the processors built before it as message 0 (stored when it differs, posted in every case).
class MuteAtom : public AtomOf<MuteAtomBase, engine::MuteAtomProcessor>
{
public:
    void applyInvert(bool value) override;
};

} // namespace kvl::common_atoms
