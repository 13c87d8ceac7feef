#pragma once

#include "kavel_core/EngineHardwareAudioDestinationBase.h"

namespace kvl::core {

// The engine's side of an audio output of the device. Model thread.
class EngineHardwareAudioDestination : public EngineHardwareAudioDestinationBase
{
public:
    using EngineHardwareAudioDestinationBase::EngineHardwareAudioDestinationBase;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
