#pragma once

#include "kavel_core/MonitoringAudioDestinationBase.h"

namespace kvl::core {

// The engine's side of the document's preview and cue destinations. Model thread.
class MonitoringAudioDestination : public MonitoringAudioDestinationBase
{
public:
    using MonitoringAudioDestinationBase::MonitoringAudioDestinationBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
