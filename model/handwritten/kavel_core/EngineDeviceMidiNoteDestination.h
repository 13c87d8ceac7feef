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
    // Deleted from the document (with its device, or replaced): the node lets go of its sources in
    // the batch that removes it, so that no source node of another track keeps it to tell of a
    // channel once it is freed. The model's list stays as it is; the object goes.
    void detachedFromObserver(olvest::core::ModelObject* observer, bool deleted) override;
};

} // namespace kvl::core
