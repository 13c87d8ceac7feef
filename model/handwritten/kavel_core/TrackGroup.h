#pragma once

#include "kavel_core/TrackGroupBase.h"

#include "engine/mirror/tracks/TrackGroupModel.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a track group: its node runs the group's main tracks, effect tracks and
// master as one flattened list; inserted and removed tracks and the channel's "active" reach it as
// commands. A track inserted while an engine runs gets its node built and prepared (with its
// children, for a group) before the command is posted. Model thread.
class TrackGroup : public TrackGroupBase, public mirror::TrackGroupModel
{
public:
    using TrackGroupBase::TrackGroupBase;

    mirror::EngineObjectNode* createEngineNode() override;
    void insertOwnedMainTrack(TrackOrTrackGroup* item, std::int32_t index) override;
    // A removal that the generated remove refuses posts nothing.
    void removeOwnedMainTrack(TrackOrTrackGroup* item, std::int32_t index, bool deleted = true) override;
    void clearOwnedMainTracks() override;
    void insertOwnedEffectTrack(Track* item, std::int32_t index) override;
    void removeOwnedEffectTrack(Track* item, std::int32_t index, bool deleted = true) override;
    void clearOwnedEffectTracks() override;
    bool isActive() override { return getActive(); }
    bool ancestorsActive() override;
    mirror::TrackOrTrackGroupNode* masterNode() override;
    mirror::EngineObjectNode* arrangementMarkersNode() override;
    void createChildNodes(std::int32_t relation, mirror::EngineObjectNode& node) override;

private:
    void postInserted(std::int32_t relation, EngineObject* item, std::int32_t index);
};

} // namespace kvl::core
