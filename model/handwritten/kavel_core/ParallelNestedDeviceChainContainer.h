#pragma once

#include "kavel_core/ParallelNestedDeviceChainContainerBase.h"

namespace kvl::core {

// The engine's side of an instrument or effect container whose layers play in parallel: its node
// sums the layers that run (the list hooks are the multi container's). Model thread.
class ParallelNestedDeviceChainContainer : public ParallelNestedDeviceChainContainerBase
{
public:
    using ParallelNestedDeviceChainContainerBase::ParallelNestedDeviceChainContainerBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
