#pragma once

#include "kavel_core/AudioOutRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a chain's audio output: the selectable audio source it pulls, to the
// destination its selector chooses. Its node comes with the routing's processing; until then it has
// none. Model thread.
class AudioOutRoutingComponent : public AudioOutRoutingComponentBase
{
public:
    using AudioOutRoutingComponentBase::AudioOutRoutingComponentBase;
};

} // namespace kvl::core
