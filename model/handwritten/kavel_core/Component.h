#pragma once

#include "kavel_core/ComponentBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of every model object with ports: two hooks through which polyphony reaches
// the component (atoms implement both), and one for an output that something starts to read.
class Component : public ComponentBase
{
public:
    using ComponentBase::ComponentBase;

    // The component's editor state in its generic module switched between monophonic and
    // polyphonic; nothing by default.
    virtual void monophonicChanged(bool monophonic);
    // The enclosing device's polyphony changed; nothing by default.
    virtual void polyphonyChanged(std::int32_t voiceCount);
    // A connection in the generic module now reads output `outport` of this component; called
    // ahead of the connection's message. Nothing by default.
    virtual void outportRead(std::int32_t outport);
};

} // namespace kvl::core
