#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/AudioSwitcherAtomBase.h"

#include "engine/core/processors/routing/AudioSwitcherProcessor.h"

namespace kvl::common_atoms {

// One of two inputs, with a 10 ms cross-fade when the selector changes.
class AudioSwitcherAtom : public AtomOf<AudioSwitcherAtomBase, engine::FadingAudioSwitcherProcessor>
{
};

} // namespace kvl::common_atoms
