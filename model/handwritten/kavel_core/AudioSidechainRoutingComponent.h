#pragma once

#include "kavel_core/AudioSidechainRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a device's audio sidechain input: the selected source, else the signal
// connected to its inport. Model thread.
class AudioSidechainRoutingComponent : public AudioSidechainRoutingComponentBase
{
public:
    using AudioSidechainRoutingComponentBase::AudioSidechainRoutingComponentBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
