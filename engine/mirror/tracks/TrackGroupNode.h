#pragma once

#include "engine/mirror/messages/kavel_core/TrackGroupLine.h"
#include "engine/mirror/tracks/TrackOrTrackGroupNode.h"

#include <array>
#include <memory>

namespace kvl::mirror {

class TrackGroupModel;

// The node of a track group: a flattening module whose main tracks (nested groups expanded in
// place), effect tracks and master run as part of one run order, in that order. The group carries
// "active" down the tree: switching it off (message 0) pushes the state to its master and every
// child; a group that is not active offers no process function, which closes its gate in the run
// order, so its tracks and master drop out of the slice and come back without a new order.
//
// The group owns the node of its arrangement's cue markers, which lives as long as the group (the
// arrangement and its cue markers cannot be replaced), and whose loop region the transport reads
// while that arrangement is current. When the group leaves the model, the transport stops reading
// the loop regions of it and of the groups inside it before any of them can be deleted.
//
// Construction, buildChildren, prepare and setDocumentNode run on the model thread before the group
// is reachable; the rest on the audio thread through commands.
class TrackGroupNode : public TrackOrTrackGroupNode, private core::line::track_group::Messages
{
public:
    // `model` (may be null for a group built apart) gives the lists and the active states.
    TrackGroupNode(core::EngineObject* object, TrackGroupModel* model);

    engine::ProcessFunction getProcessFunction() override;
    bool flattens() override { return true; }
    ChildList* childList(std::int32_t i) override;
    // The master's outport 0 whatever the index; null without a master.
    const engine::Outport* getOutport(std::int32_t port) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // Once only: later calls change nothing.
    void setDocumentNode(KavelDocumentNode* documentNode) override;
    void buildChildren(bool prepare) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Relation 2 (the master) or an unknown one is fatal.
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;
    void prepare() override;
    void setParentActive(bool active) override;
    void postProcess(const engine::BlockContext& context) override;
    void settleAfterSlice(const engine::BlockContext& context) override;
    void wakeIfDue(const engine::BlockContext& context) override;
    // Whether the group has nothing to do in this slice: wakeIfDue would wake none of its
    // channels, its run order would run nothing (so its step after the slice settles nothing).
    // Audio thread, before wakeIfDue.
    bool sleepsThrough(const engine::BlockContext& context);
    void resetState() override;
    void removed() override;
    void letGoOnRemoval() noexcept override;

    TrackOrTrackGroupNode* master() const noexcept;
    // The node of the arrangement's cue markers; null without one.
    EngineObjectNode* arrangementMarkers() const noexcept { return arrangementMarkers_.get(); }
    KavelDocumentNode* documentNode() const noexcept { return documentNode_; }

private:
    // The group's own "active", posted by the generated hook when it changes.
    void onActive(bool active) override;
    template <class F> void forEachChild(F&& f);
    // The children, then the master.
    template <class F> void forEachChannel(F&& f);
    // The transport stops reading the loop regions of this group's arrangement and of the groups
    // inside it.
    void releaseArrangementLoops() noexcept;

    TrackGroupModel* model_;
    KavelDocumentNode* documentNode_ = nullptr;
    std::array<ChildList, 3> lists_;
    std::unique_ptr<EngineObjectNode> arrangementMarkers_;
    bool prepared_ = false;
};

// The node class of a file preview player's track group; it behaves as every group does.
class PreviewTrackGroupNode final : public TrackGroupNode
{
public:
    using TrackGroupNode::TrackGroupNode;
};

} // namespace kvl::mirror
