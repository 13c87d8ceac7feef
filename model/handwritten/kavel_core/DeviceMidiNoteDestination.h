#pragma once

#include "kavel_core/DeviceMidiNoteDestinationBase.h"

namespace kvl::core {

// The engine's side of a device's MIDI input as the routing model names it. It has no node of its
// own: its notes reach the device through the engine device MIDI note destination it points to.
// Model thread.
class DeviceMidiNoteDestination : public DeviceMidiNoteDestinationBase
{
public:
    using DeviceMidiNoteDestinationBase::DeviceMidiNoteDestinationBase;

    // None.
    mirror::EngineObjectNode* createEngineNode() override { return nullptr; }
};

} // namespace kvl::core
