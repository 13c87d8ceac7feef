#pragma once

#include "kavel_core/EnduringEventBase.h"

namespace kvl::core {

// An event with a length (notes, clips, the loop region): "duration" is posted like "time".
// Model thread only.
class EnduringEvent : public EnduringEventBase
{
public:
    using EnduringEventBase::EnduringEventBase;

    void applyDuration(double value) override;
};

} // namespace kvl::core
