#pragma once

#include "kavel_core/IntObserverAtomBase.h"

namespace kvl::core {

// The engine's side of an integer observer: the value of its parameter. Model thread.
class IntObserverAtom : public IntObserverAtomBase
{
public:
    using IntObserverAtomBase::IntObserverAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
