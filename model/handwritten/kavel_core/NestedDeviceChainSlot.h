#pragma once

#include "kavel_core/NestedDeviceChainSlotBase.h"

namespace kvl::core {

// The engine's side of a container of exactly one nested chain (a plug-in's effect chain after
// its output): every time the application sets the chain, the chain's node, made and prepared
// when it has none, reaches the slot's node; a cleared chain goes as null. A slot without a node,
// or without an engine, posts nothing and makes no node. Model thread.
class NestedDeviceChainSlot : public NestedDeviceChainSlotBase
{
public:
    using NestedDeviceChainSlotBase::NestedDeviceChainSlotBase;

    mirror::EngineObjectNode* createEngineNode() override;

    void setNestedDeviceChain(NestedDeviceChain* target) override;
};

} // namespace kvl::core
