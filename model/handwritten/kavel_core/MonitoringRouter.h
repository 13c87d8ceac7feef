#pragma once

#include "kavel_core/MonitoringRouterBase.h"

namespace kvl::core {

// The engine's side of the document's monitoring router. Model thread.
class MonitoringRouter : public MonitoringRouterBase
{
public:
    using MonitoringRouterBase::MonitoringRouterBase;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
