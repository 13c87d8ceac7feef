#pragma once

#include "kavel_core/MonitoringRouterBase.h"

namespace kvl::core {

// The engine's side of the document's monitoring router: its node, and the two switches (mono
// preview, solo as cue), which reach the node after every change from the application. Model
// thread.
class MonitoringRouter : public MonitoringRouterBase
{
public:
    using MonitoringRouterBase::MonitoringRouterBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
