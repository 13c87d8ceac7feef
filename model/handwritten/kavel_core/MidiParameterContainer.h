#pragma once

#include "kavel_core/MidiParameterContainerBase.h"

namespace kvl::core {

// The engine's side of a track's MIDI parameter container: the pass-through value atoms of its
// controllers, pitch bend and channel pressure, kept by the generated accessors. Its node turns
// incoming MIDI into those parameters' values. Model thread.
class MidiParameterContainer : public MidiParameterContainerBase
{
public:
    using MidiParameterContainerBase::MidiParameterContainerBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
