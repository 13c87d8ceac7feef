#pragma once

#include "kavel_core/TimeSignatureEventBase.h"

namespace kvl::core {

// A change of time signature on a timeline. It has no node: its time and value reach none.
// Model thread only.
class TimeSignatureEvent : public TimeSignatureEventBase
{
public:
    using TimeSignatureEventBase::TimeSignatureEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
