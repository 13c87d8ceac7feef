#pragma once

#include "kavel_core/EngineRecordedFileNameProviderBase.h"

namespace kvl::core {

// The engine's side of a provider of recorded files' names. Model thread.
class EngineRecordedFileNameProvider : public EngineRecordedFileNameProviderBase
{
public:
    using EngineRecordedFileNameProviderBase::EngineRecordedFileNameProviderBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
