#pragma once

#include "engine/mirror/tracks/TrackOrTrackGroupNode.h"

namespace kvl::core {

// The node of a track. What is here is what its group and the document root call: the document
// node, the activity pushed down by the groups (an inactive track offers no process function, so
// the run order skips it), the per-slice step after the outputs and preparation. The track's
// device chain, mixer, sequencers and recorder come with the track's own work; until then an
// active track runs no children. It owns its timeline's node (the tree of clip, note and event
// nodes that its sequencers will walk).
class TrackNode : public TrackOrTrackGroupNode
{
public:
    TrackNode(EngineObject* object, bool ownActive, EngineObjectNode* timeline = nullptr) noexcept
        : TrackOrTrackGroupNode(object, ownActive, true), timeline_(timeline)
    {
    }
    ~TrackNode() override;

    engine::ProcessFunction getProcessFunction() override;
    void setDocumentNode(KavelDocumentNode* documentNode) override { documentNode_ = documentNode; }
    // Stores the state and re-caches the process function; a track that became inactive loses its
    // running state.
    void setParentActive(bool active) override;
    void postProcess(const engine::BlockContext&) override {}

    // The tracks this one runs after (relation 1) belong to their groups: they are referred to,
    // never attached here.
    bool acceptsChild(std::int32_t relation, EngineObjectNode*, std::int64_t) override
    {
        return relation != 1;
    }
    void insertChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void removeChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void clearChildren(std::int32_t) override {}

    KavelDocumentNode* documentNode() const noexcept { return documentNode_; }
    // The node of the track's timeline; null without one.
    EngineObjectNode* timeline() const noexcept { return timeline_; }

private:
    KavelDocumentNode* documentNode_ = nullptr;
    EngineObjectNode* timeline_;
};

} // namespace kvl::core
