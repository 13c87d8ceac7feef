#include "kavel_core/MatrixSlot.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/NoteClipEvent.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/tracks/MatrixSlotNode.h"

namespace kvl::core {

EngineObjectNode* MatrixSlot::createEngineNode()
{
    NoteClipEvent* clip = getClip();
    return new MatrixSlotNode(this, clip ? nodeForInsert(*clip) : nullptr);
}

void MatrixSlot::setClip(NoteClipEvent* target)
{
    MatrixSlotBase::setClip(target);
    if (!postsToNode(*this))
        return;
    NoteClipEvent* held = getClip();
    postAttributeChange(clipMessage, engine::Arguments::withNodeRef(held ? nodeForInsert(*held) : nullptr));
}

void MatrixSlot::fireOneToOneChanged(olvest::core::Relationship* relationship,
                                     olvest::core::ModelObject* newTarget, bool deleteOld)
{
    MatrixSlotBase::fireOneToOneChanged(relationship, newTarget, deleteOld);
    // Only a release for a move keeps the old clip alive (deleteOld false).
    if (relationship == &clipHandle_ && !newTarget && !deleteOld && postsToNode(*this))
        postAttributeChange(clipMessage, engine::Arguments::withNodeRef(nullptr));
}

} // namespace kvl::core
