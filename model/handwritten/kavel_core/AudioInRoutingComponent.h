#pragma once

#include "kavel_core/AudioInRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a chain's audio input, from the source bus its selector chooses. Its node
// offers the selected (and delayed) audio to the chain. Model thread.
class AudioInRoutingComponent : public AudioInRoutingComponentBase
{
public:
    using AudioInRoutingComponentBase::AudioInRoutingComponentBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
