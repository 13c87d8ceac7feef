#pragma once

#include "kavel_core/EngineHardwareNoteDestinationBase.h"

namespace kvl::core {

// The engine's side of a hardware MIDI output: its node, the MIDI device index and the bus name,
// each posted after every change from the application. Model thread.
class EngineHardwareNoteDestination : public EngineHardwareNoteDestinationBase
{
public:
    using EngineHardwareNoteDestinationBase::EngineHardwareNoteDestinationBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // Stores a changed index, then posts the index held in every case.
    void applyMidiDeviceIndex(std::int32_t value) override;
    // The generated apply, then the name held, in every case.
    void applyName(const base::core::String& value) override;
};

} // namespace kvl::core
