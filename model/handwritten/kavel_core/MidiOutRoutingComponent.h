#pragma once

#include "kavel_core/MidiOutRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a chain's MIDI output: the selectable note source it pulls, to the
// destination its selector chooses. Its node comes with the routing's processing; until then it has
// none. Model thread.
class MidiOutRoutingComponent : public MidiOutRoutingComponentBase
{
public:
    using MidiOutRoutingComponentBase::MidiOutRoutingComponentBase;
};

} // namespace kvl::core
