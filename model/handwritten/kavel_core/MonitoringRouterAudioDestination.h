#pragma once

#include "kavel_core/MonitoringRouterAudioDestinationBase.h"

namespace kvl::core {

// The engine's side of the monitoring router's own input. Model thread.
class MonitoringRouterAudioDestination : public MonitoringRouterAudioDestinationBase
{
public:
    using MonitoringRouterAudioDestinationBase::MonitoringRouterAudioDestinationBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
