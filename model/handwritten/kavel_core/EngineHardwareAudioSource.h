#pragma once

#include "kavel_core/EngineHardwareAudioSourceBase.h"

namespace kvl::core {

// The engine's side of an audio input of the device. Model thread.
class EngineHardwareAudioSource : public EngineHardwareAudioSourceBase
{
public:
    using EngineHardwareAudioSourceBase::EngineHardwareAudioSourceBase;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
