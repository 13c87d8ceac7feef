/*
 * Keeps the engine's side of a track group in step with the model. The insert, remove and clear
 * overrides wrap the generated ones and post the matching change for main or effect tracks:
 * inserts after the model has changed, removals and clears before. The group hands itself to its
 * node as the TrackGroupModel, whose queries give null when the master, its arrangement or the
 * marker timeline is missing.
 */
#include "kavel_core/TrackGroup.h"

#include "engine/mirror/tracks/TrackGroupNode.h"
#include "kavel_core/ArrangementCueMarkerTimeline.h"
#include "kavel_core/ArrangementTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/Track.h"

namespace kvl::core {

mirror::EngineObjectNode* TrackGroup::createEngineNode()
{
    return new mirror::TrackGroupNode(this, this);
}

bool TrackGroup::ancestorsActive()
{
    // The group's own state is not tested, and parents that are not groups are skipped. With no
    // group above, the answer is true; one inactive group at any height makes it false.
    for (olvest::core::ModelObject* parent = getParent(); parent; parent = parent->getParent()) {
        if (auto* group = dynamic_cast<TrackGroup*>(parent); group && !group->getActive())
            return false;
    }
    return true;
}

mirror::TrackOrTrackGroupNode* TrackGroup::masterNode()
{
    Track* master = getMasterTrack();
    return master ? static_cast<mirror::TrackOrTrackGroupNode*>(master->getEngineNode()) : nullptr;
}

mirror::EngineObjectNode* TrackGroup::arrangementMarkersNode()
{
    ArrangementTimeline* arrangement = getMasterArrangement();
    EngineObject* markers = arrangement ? arrangement->getCueMarkerTimeline() : nullptr;
    return markers ? markers->getEngineNode() : nullptr;
}

void TrackGroup::createChildNodes(std::int32_t relation, mirror::EngineObjectNode& node)
{
    // Only the two track relations are built here; any other relation leaves the node as it is.
    if (relation == mainTracks)
        createChildNodesFrom(node, relation, ownedMainTracksCount(),
                             [this](std::int32_t i) { return ownedMainTrackAt(i); });
    else if (relation == effectTracks)
        createChildNodesFrom(node, relation, ownedEffectTracksCount(),
                             [this](std::int32_t i) { return ownedEffectTrackAt(i); });
}

void TrackGroup::postInserted(std::int32_t relation, EngineObject* item, std::int32_t index)
{
    if (item && postsToNode(*this)) {
        // The cast is unchecked: it relies on both callers passing only tracks or groups.
        auto* node = static_cast<mirror::TrackOrTrackGroupNode*>(item->getEngineNode());
        node->prepare();
        node->buildChildren(true);
    }
    postChildInserted(relation, item, index);
}

void TrackGroup::insertOwnedMainTrack(TrackOrTrackGroup* item, std::int32_t index)
{
    TrackGroupBase::insertOwnedMainTrack(item, index);
    postInserted(mainTracks, item, index);
}

void TrackGroup::removeOwnedMainTrack(TrackOrTrackGroup* item, std::int32_t index, bool deleted)
{
    // Runs while the item is still in the list, because the lookup by index must see the list as
    // it was before the removal; the base call comes after it.
    postChildRemoved(mainTracks,
                     itemToRemove(ownedMainTracksCount(), index, item,
                                  [this](std::int32_t i) { return ownedMainTrackAt(i); }),
                     index);
    TrackGroupBase::removeOwnedMainTrack(item, index, deleted);
}

void TrackGroup::clearOwnedMainTracks()
{
    postRelationCleared(mainTracks);
    TrackGroupBase::clearOwnedMainTracks();
}

void TrackGroup::insertOwnedEffectTrack(Track* item, std::int32_t index)
{
    TrackGroupBase::insertOwnedEffectTrack(item, index);
    postInserted(effectTracks, item, index);
}

void TrackGroup::removeOwnedEffectTrack(Track* item, std::int32_t index, bool deleted)
{
    postChildRemoved(effectTracks,
                     itemToRemove(ownedEffectTracksCount(), index, item,
                                  [this](std::int32_t i) { return ownedEffectTrackAt(i); }),
                     index);
    TrackGroupBase::removeOwnedEffectTrack(item, index, deleted);
}

void TrackGroup::clearOwnedEffectTracks()
{
    postRelationCleared(effectTracks);
    TrackGroupBase::clearOwnedEffectTracks();
}

} // namespace kvl::core
