#pragma once

#include "kavel_core/PortBase.h"

#include "engine/core/port/PortKind.h"

namespace kvl::core {

// The engine's side of every port: the kind of engine port it stands for when its component's
// processor sets up its ports. The concrete port classes answer their kind (port_kind in the
// schema); a port without one, a per-display port among them, gets no engine port.
class Port : public PortBase
{
public:
    using PortBase::PortBase;

    virtual engine::PortKind getPortKind() const { return engine::PortKind::none; }
};

// The kind of engine port that `port` stands for; none without a port.
inline engine::PortKind portKindOf(const Port* port)
{
    return port ? port->getPortKind() : engine::PortKind::none;
}

} // namespace kvl::core
