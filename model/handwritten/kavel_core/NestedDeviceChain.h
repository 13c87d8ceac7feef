#pragma once

#include "kavel_core/NestedDeviceChainBase.h"

#include "engine/mirror/chains/NestedDeviceChainNode.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a chain inside a device (one chain of a container, a drum pad's chain, a
// slot's chain): whether it is for drums, its key, whether it is active and its compensation
// latency reach its node every time the application applies them, also with the value it holds
// (the latency with the delay lines it needs, made here). A chain without a node posts nothing.
// Model thread.
class NestedDeviceChain : public NestedDeviceChainBase
{
public:
    using NestedDeviceChainBase::NestedDeviceChainBase;

    mirror::EngineObjectNode* createEngineNode() override;

    void applyCompensationLatencyInSamples(std::int32_t value) override;
    // After the generated setter, the node swaps the new part's node in (made here when missing)
    // and lets go of the old one.
    void setDeviceChain(DeviceChain* target) override;
    void setMixer(DeviceChainMixerModule* target) override;

protected:
    // What a new node of this chain is synced with: its chain's and mixer's nodes (made when
    // missing) and its settings.
    mirror::NestedDeviceChainParts nodeParts();
};

} // namespace kvl::core
