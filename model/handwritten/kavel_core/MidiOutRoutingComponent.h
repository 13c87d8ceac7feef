#pragma once

#include "kavel_core/MidiOutRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a chain's MIDI output: the selectable note source it pulls, on the channel
// its channel inport carries, to the destination its selector chooses. Model thread.
class MidiOutRoutingComponent : public MidiOutRoutingComponentBase
{
public:
    using MidiOutRoutingComponentBase::MidiOutRoutingComponentBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
