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
    // Deleted from a track (with its slot, or alone): the track's sequencer forgets it in the same
    // batch, as when the application announces the removal, so that it never plays a freed clip.
    // A clip moved keeps its node and plays on.
    void detachedFromObserver(olvest::core::ModelObject* observer, bool deleted) override;
};

} // namespace kvl::core
