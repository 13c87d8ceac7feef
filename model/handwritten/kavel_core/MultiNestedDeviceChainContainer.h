#pragma once

#include "kavel_core/MultiNestedDeviceChainContainerBase.h"

#include <cstdint>

namespace kvl::mirror {
class MultiNestedDeviceChainContainerNode;
} // namespace kvl::mirror

namespace kvl::core {

// The engine's side of every container of several nested chains (parallel chains, a multi-output
// plug-in's output chains, drum pads): its node's child list follows "nested_device_chains" on
// relation 0. An inserted chain goes with its node, made and prepared when it has none; a removal
// and a clear are posted while the chains are still listed. A container without a node, or
// without an engine, posts nothing and makes no node. Each concrete container makes its own node.
// Model thread.
class MultiNestedDeviceChainContainer : public MultiNestedDeviceChainContainerBase
{
public:
    using MultiNestedDeviceChainContainerBase::MultiNestedDeviceChainContainerBase;

    void insertNestedDeviceChain(NestedDeviceChain* item, std::int32_t index) override;
    void removeNestedDeviceChain(NestedDeviceChain* item, std::int32_t index, bool deleted = true) override;
    // Posted also when the list is empty.
    void clearNestedDeviceChains() override;

protected:
    // The chains, in order, into a new node's list (while the node is unreachable).
    void createChainNodes(mirror::MultiNestedDeviceChainContainerNode& node);
};

} // namespace kvl::core
