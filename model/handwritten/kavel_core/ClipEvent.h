#pragma once

#include "kavel_core/ClipEventBase.h"

#include "engine/mirror/timelines/EventNode.h"

namespace kvl::core {

// A clip on a timeline or in a launcher slot: its follow action, the action's delay, its launch
// quantization and whether the loop start is the quantization's reference go to its node. Its
// name, colour choice, launch mode, tempo and keywords stay in the model. Model thread only.
class ClipEvent : public ClipEventBase
{
public:
    using ClipEventBase::ClipEventBase;

    // The settings that a clip's node starts with.
    mirror::ClipSettings clipSettings() const;
};

} // namespace kvl::core
