#pragma once

#include "engine/mirror/NodeListsModel.h"

#include <cstdint>

namespace kvl::mirror {

class EngineObjectNode;
class TrackOrTrackGroupNode;

// What a track group node asks of its model object (the model's TrackGroup implements it). Model
// thread only, while the node is built.
class TrackGroupModel : public NodeListsModel
{
public:
    // Relations of the group's node.
    static constexpr std::int32_t mainTracks = 0;
    static constexpr std::int32_t effectTracks = 1;
    static constexpr std::int32_t master = 2;

    // The channel's "active".
    virtual bool isActive() = 0;
    // False as soon as one track group among the object's ancestors is not active.
    virtual bool ancestorsActive() = 0;
    // The master track's node, created on demand; null without a master track.
    virtual TrackOrTrackGroupNode* masterNode() = 0;
    // The node of the cue markers of the group's arrangement ("master_arrangement"), made on
    // demand; the group's node owns it. Null without one.
    virtual EngineObjectNode* arrangementMarkersNode() { return nullptr; }
    // createChildNodes fills relation 0 from "owned_main_tracks" and 1 from "owned_effect_tracks".

protected:
    ~TrackGroupModel() = default;
};

} // namespace kvl::mirror
