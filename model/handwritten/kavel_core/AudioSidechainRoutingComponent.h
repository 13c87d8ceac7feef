#pragma once

#include "kavel_core/AudioSidechainRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a device's audio sidechain input. Its node comes with the routing's
// processing; until then it has none. Model thread.
class AudioSidechainRoutingComponent : public AudioSidechainRoutingComponentBase
{
public:
    using AudioSidechainRoutingComponentBase::AudioSidechainRoutingComponentBase;
};

} // namespace kvl::core
