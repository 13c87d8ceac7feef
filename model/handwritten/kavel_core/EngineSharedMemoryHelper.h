#pragma once

#include "kavel_core/EngineSharedMemoryHelperBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a meter-memory offset that the application assigns: a changed offset goes
// to the node as message 1 (should_be_updated_by_engine as message 0). Model thread.
class EngineSharedMemoryHelper : public EngineSharedMemoryHelperBase
{
public:
    using EngineSharedMemoryHelperBase::EngineSharedMemoryHelperBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
