#pragma once

#include "kavel_core/AudioOutRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a chain's audio output: the selectable audio source it pulls, which the
// destination its selector chooses lists among its sources. Model thread.
class AudioOutRoutingComponent : public AudioOutRoutingComponentBase
{
public:
    using AudioOutRoutingComponentBase::AudioOutRoutingComponentBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
