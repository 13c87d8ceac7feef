#pragma once

#include "kavel_core/EngineHardwareAudioDestinationBase.h"

namespace kvl::core {

// The engine's side of an audio output of the device: its node, the channel routing (whole) and
// whether cue and preview are mixed in, each posted after every change from the application.
// Model thread.
class EngineHardwareAudioDestination : public EngineHardwareAudioDestinationBase
{
public:
    using EngineHardwareAudioDestinationBase::EngineHardwareAudioDestinationBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // The generated apply (store when the bytes differ), then the routing held, in every case.
    void applyChannelRouting(const std::vector<std::int8_t>& value) override;
};

} // namespace kvl::core
