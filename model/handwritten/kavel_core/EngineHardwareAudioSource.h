#pragma once

#include "kavel_core/EngineHardwareAudioSourceBase.h"

namespace kvl::core {

// The engine's side of an audio input of the device: its node, and the channel routing, which
// reaches the node whole after every change from the application. Model thread.
class EngineHardwareAudioSource : public EngineHardwareAudioSourceBase
{
public:
    using EngineHardwareAudioSourceBase::EngineHardwareAudioSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // The generated apply (store when the bytes differ), then the routing held, in every case.
    void applyChannelRouting(const std::vector<std::int8_t>& value) override;
};

} // namespace kvl::core
