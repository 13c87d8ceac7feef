#pragma once

#include "kavel_core/CyclicBufferAnalysisComponentBase.h"

namespace kvl::core {

// The engine's side of a ring in the meter memory (the document's "cpu_load_buffer"): where its
// helper puts it, its value type as the mode (1: 16-bit values) and its length. Model thread.
class CyclicBufferAnalysisComponent : public CyclicBufferAnalysisComponentBase
{
public:
    using CyclicBufferAnalysisComponentBase::CyclicBufferAnalysisComponentBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
