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
    EngineObjectNode* createEngineNode() override;

    void insertZone(MultisampleZone* item, std::int32_t index) override;
    void removeZone(MultisampleZone* item, std::int32_t index, bool deleted = true) override;
    void clearZones() override;
};

} // namespace kvl::core
