#pragma once

#include "kavel_core/ClipEventBase.h"

namespace kvl::core {

// A clip on a timeline or in a launcher slot: its follow action, the action's delay, its launch
// quantization and whether the loop start is the quantization's reference go to its node. Its
// name, colour choice, launch mode, tempo and keywords stay in the model. Model thread only.
class ClipEvent : public ClipEventBase
{
public:
    using ClipEventBase::ClipEventBase;

    void applyFollowAction(olvest::core::EnumValue* value) override;
    void applyUseLoopStartAsQuantizationReference(bool value) override;
    void applyFollowActionDelay(double value) override;
    void applyLaunchQuantization(olvest::core::EnumValue* value) override;
};

} // namespace kvl::core
