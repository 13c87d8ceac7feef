#pragma once

#include "kavel_core/MultisampleResourceBase.h"

#include <cstdint>

namespace kvl::core {

// A named set of zones. Its node keeps the zones' nodes in model order (relation 0): an inserted
// zone is posted once it is in the list, a removed one while it still is, and a clear posts the
// relation cleared. Model thread.
class MultisampleResource : public MultisampleResourceBase
{
public:
    using MultisampleResourceBase::MultisampleResourceBase;

    // The node with the nodes of the zones, in model order.
    mirror::EngineObjectNode* createEngineNode() override;
    // Also deletes the node when the queue deletes a subtree the audio thread let go: no parent
    // node owns it (components only refer to it), so nothing else would.
    bool prepareForDeletion() override;

    void insertZone(MultisampleZone* item, std::int32_t index) override;
    void removeZone(MultisampleZone* item, std::int32_t index, bool deleted = true) override;
    void clearZones() override;
    // Posts `zone` (one of this multisample's zones, with a node) out of the node's list, its new
    // sample's node to the zone's node, and the zone back at its index.
    void postZoneResource(MultisampleZone& zone, mirror::EngineObjectNode* resource);

private:
    const mirror::EngineContext* nodeContext_ = nullptr; // the engine context its node was made in
};

} // namespace kvl::core
