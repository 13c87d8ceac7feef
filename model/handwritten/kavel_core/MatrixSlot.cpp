/*
 * Keeps the engine's slot node matched to the clip the slot holds. Creation hands the node its
 * first clip node, setClip and fireOneToOneChanged post later changes, and detachedFromObserver
 * tells the track's side to forget a deleted slot.
 */
#include "kavel_core/MatrixSlot.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/NoteClipEvent.h"
#include "kavel_core/Track.h"

#include "engine/mirror/messages/kavel_core/MatrixSlotLine.h"
#include "engine/mirror/messages/kavel_core/TrackLine.h"
#include "engine/mirror/tracks/MatrixSlotNode.h"

namespace kvl::core {

mirror::EngineObjectNode* MatrixSlot::createEngineNode()
{
    NoteClipEvent* clip = getClip();
    return new mirror::MatrixSlotNode(this, clip ? nodeForInsert(*clip) : nullptr);
}

void MatrixSlot::setClip(NoteClipEvent* target)
{
    MatrixSlotBase::setClip(target);
    if (!postsToNode(*this))
        return;
    // Read back after the base call, so the message names the clip the slot now holds; an empty
    // slot posts null.
    NoteClipEvent* held = getClip();
    line::matrix_slot::postClip(*this, held ? nodeForInsert(*held) : nullptr);
}

void MatrixSlot::fireOneToOneChanged(olvest::core::Relationship* relationship,
                                     olvest::core::ModelObject* newTarget, bool deleteOld)
{
    MatrixSlotBase::fireOneToOneChanged(relationship, newTarget, deleteOld);
    // Only a release for a move keeps the old clip alive (deleteOld false).
    if (relationship == &clipHandle_ && !newTarget && !deleteOld && postsToNode(*this))
        line::matrix_slot::postClip(*this, nullptr);
}

void MatrixSlot::detachedFromObserver(olvest::core::ModelObject* observer, bool deleted)
{
    MatrixSlotBase::detachedFromObserver(observer, deleted);
    // Needs an existing slot node: without one there is nothing to forget, and none is made here.
    // A detach without deletion posts nothing.
    if (auto* track = dynamic_cast<Track*>(observer); track && deleted && engineNodeIfCreated())
        line::track::postForgetLauncherSlot(*track, engineNodeIfCreated());
}

} // namespace kvl::core
