#pragma once

#include "kavel_core/SharedTimelineReferenceBase.h"

#include "olvest/core/objects/RequiredTargetObserver.h"

namespace kvl::core {

// The engine's side of one object's link to a shared timeline (an audio note's onsets). The
// timeline belongs to the document's shared timelines, whose node owns its node. Model thread only.
class SharedTimelineReference : public SharedTimelineReferenceBase,
                                public olvest::core::RequiredTargetObserver
{
public:
    using SharedTimelineReferenceBase::SharedTimelineReferenceBase;

    // Its timeline's current node (none while it has none).
    mirror::EngineObjectNode* createEngineNode() override;

    // After the generated setter: message referencedTimeline with the node the timeline has now;
    // none is made here (the shared timelines make it), and none goes for a null timeline.
    void setTimeline(Timeline* target) override;
    // The timeline emptied in place as it is deleted (a required member): the node lets go of the
    // timeline's node in the same batch as its removal from the shared timelines, so that no note
    // reads its onsets once it is freed.
    void requiredTargetDropped(const olvest::core::OneToOneRelationshipDefinition& relationship) override;
};

} // namespace kvl::core
