#pragma once

#include "kavel_core/OnsetEventBase.h"

namespace kvl::core {

// A transient in audio: its time goes to its node; its intensity stays in the model. Model thread only.
class OnsetEvent : public OnsetEventBase
{
public:
    using OnsetEventBase::OnsetEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
