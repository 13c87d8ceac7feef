#pragma once

#include "kavel_core/EngineAnalysisHelperBase.h"

namespace kvl::core {

// The engine's side of the switch through which the application turns an analysis atom's
// measuring on and off: should_be_updated_by_engine goes to the helper's node through the generated
// hook, which the analysis node that owns it receives in turn. Model thread.
class EngineAnalysisHelper : public EngineAnalysisHelperBase
{
public:
    using EngineAnalysisHelperBase::EngineAnalysisHelperBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
