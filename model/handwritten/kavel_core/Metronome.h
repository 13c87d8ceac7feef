#pragma once

#include "kavel_core/MetronomeBase.h"

namespace kvl::core {

// The engine's side of the document's metronome. Model thread.
class Metronome : public MetronomeBase
{
public:
    using MetronomeBase::MetronomeBase;

    EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
