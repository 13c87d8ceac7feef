#pragma once

#include "kavel_core/NoteLedAtomBase.h"

namespace kvl::core {

// The engine's side of a note LED: lit while a key is held. Model thread.
class NoteLedAtom : public NoteLedAtomBase
{
public:
    using NoteLedAtomBase::NoteLedAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
