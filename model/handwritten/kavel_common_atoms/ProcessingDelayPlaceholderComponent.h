#pragma once

#include "kavel_common_atoms/ProcessingDelayPlaceholderComponentBase.h"

namespace kvl::common_atoms {

// A place in the signal path for a delay the application accounts for; in the engine a wire
// (ProcessingDelayPlaceholderNode). Its attributes are the application's.
class ProcessingDelayPlaceholderComponent : public ProcessingDelayPlaceholderComponentBase
{
public:
    using ProcessingDelayPlaceholderComponentBase::ProcessingDelayPlaceholderComponentBase;

    kvl::mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::common_atoms
