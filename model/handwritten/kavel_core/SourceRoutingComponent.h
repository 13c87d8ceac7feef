#pragma once

#include "kavel_core/SourceRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of every source routing component (a chain's audio input, its audio and note
// sidechains): the component brings in the source bus that its strong "source" selector chooses.
// Each concrete component builds a node of its own kind, which owns the selector's node. Model
// thread.
class SourceRoutingComponent : public SourceRoutingComponentBase
{
public:
    using SourceRoutingComponentBase::SourceRoutingComponentBase;
};

} // namespace kvl::core
