#pragma once

#include "kavel_core/ModuleBase.h"

namespace kvl::core {

// The engine's side of components that contain other components (devices, chains, mixers,
// tracks, the document). Every concrete module class has a node class of its own; one that has
// none yet gets the silent node of EngineObject::createEngineNode.
class Module : public ModuleBase
{
public:
    using ModuleBase::ModuleBase;
};

} // namespace kvl::core
