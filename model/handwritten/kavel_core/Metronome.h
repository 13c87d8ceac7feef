#pragma once

#include "kavel_core/MetronomeBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of the document's metronome: the application's changes post to its node in
// every case, also when the value is the one held. Model thread.
class Metronome : public MetronomeBase
{
public:
    using MetronomeBase::MetronomeBase;

    mirror::EngineObjectNode* createEngineNode() override;
    void applyTimeAlignmentDelay(std::int32_t value) override;
};

} // namespace kvl::core
