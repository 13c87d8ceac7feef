#pragma once

#include "kavel_core/EngineHardwareNoteDestinationBase.h"

namespace kvl::core {

// The engine's side of a hardware MIDI output. Model thread.
class EngineHardwareNoteDestination : public EngineHardwareNoteDestinationBase
{
public:
    using EngineHardwareNoteDestinationBase::EngineHardwareNoteDestinationBase;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
