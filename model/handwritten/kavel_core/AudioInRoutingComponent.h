#pragma once

#include "kavel_core/AudioInRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a chain's audio input, from the source bus its selector chooses. Its node
// comes with the routing's processing; until then it has none. Model thread.
class AudioInRoutingComponent : public AudioInRoutingComponentBase
{
public:
    using AudioInRoutingComponentBase::AudioInRoutingComponentBase;
};

} // namespace kvl::core
