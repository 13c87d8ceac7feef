#pragma once

#include "kavel_core/ModuleBase.h"

namespace kvl::core {

// The engine's side of components that contain other components (devices, chains, mixers,
// tracks, the document). Every concrete module class has a node class of its own.
class Module : public ModuleBase
{
public:
    using ModuleBase::ModuleBase;

    // Reaching this is fatal: the module class has no node class yet.
    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
