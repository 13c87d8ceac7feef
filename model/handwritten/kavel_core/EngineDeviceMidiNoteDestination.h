#pragma once

#include "kavel_core/EngineDeviceMidiNoteDestinationBase.h"

namespace kvl::core {

// The engine's side of the MIDI input of a device inside the document, which a device MIDI note
// destination points to. Model thread.
class EngineDeviceMidiNoteDestination : public EngineDeviceMidiNoteDestinationBase
{
public:
    using EngineDeviceMidiNoteDestinationBase::EngineDeviceMidiNoteDestinationBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
