#pragma once

#include "engine/mirror/ModuleNode.h"

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

class KavelDocumentNode;

// The common ground of tracks and track groups: the channel's own "active" state and whether every
// enclosing group is active. A channel takes part in processing only when both hold.
//
// setDocumentNode, buildChildren and prepare run on the model thread before the node is reachable;
// setParentActive also runs there while lists are filled, and on the audio thread through commands.
class TrackOrTrackGroupNode : public ModuleNode
{
public:
    TrackOrTrackGroupNode(core::EngineObject* object, bool ownActive, bool parentActive) noexcept
        : ModuleNode(object), ownActive_(ownActive), parentActive_(parentActive)
    {
    }

    // Hands the document root down the tree.
    virtual void setDocumentNode(KavelDocumentNode* documentNode) = 0;
    // Creates the child nodes from the model; nothing by default.
    virtual void buildChildren(bool) {}
    // The step each track runs after the document's outputs are written in a slice.
    virtual void postProcess(const engine::BlockContext& context) = 0;
    // The part of that step that decides whether a track goes idle, without running its recorder:
    // what a file preview player's tracks run after its slice (they record nothing). Nothing by
    // default.
    virtual void settleAfterSlice(const engine::BlockContext&) {}
    // The step before the slice's run order (audio thread, no worker running): an idle track that
    // has something due in the slice, or whose transport started, stopped, jumped or looped, wakes
    // so that the slice runs it. Nothing by default.
    virtual void wakeIfDue(const engine::BlockContext&) {}
    virtual void setParentActive(bool active) { parentActive_ = active; }
    // The node was removed with its component, or with an enclosing group's (audio thread): what
    // other tracks may hold of the nodes below it lets go now, since those nodes are deleted on
    // the model thread while the other tracks play on, or wait out of the document. Every audio
    // note player of the tracks lets go of its note (other tracks may play the same notes: a
    // shared timeline), the tracks' timelines and launcher slots are told of their removal
    // (their clips tell whoever holds them: a clip launched on one track and moved into a slot of
    // this one since, the sequencers playing a timeline of theirs), and the tracks' own holders
    // let go of what they hold (which may lie elsewhere and play on).
    virtual void letGoOnRemoval() noexcept {}

    // A track resting idle: its group passes it by in its step before the slice, but for the look
    // when the transport moved or (`awaitsEvent`) its lane has a clip ahead, a clip plays on it or
    // it has automation lanes. Parked, it has no recorder either, and the group passes it by in its
    // step after the slice too. Set and read on the audio thread between slices.
    bool isResting() const noexcept { return resting_; }
    bool isParked() const noexcept { return parked_; }
    // Resting with a recorder that rests too: the group passes it by after a slice that lets every
    // recorder rest (TrackRecorderNode::sliceLetsRest), which the recorder would leave at once.
    // Anything that gives the recorder work outside its slice clears it.
    bool restsWithRecorder() const noexcept { return restsWithRecorder_; }
    bool awaitsEvent() const noexcept { return awaitsEvent_; }

    bool isOwnActive() const noexcept { return ownActive_; }
    bool isParentActive() const noexcept { return parentActive_; }
    bool isChannelActive() const noexcept { return ownActive_ && parentActive_; }

protected:
    bool ownActive_;
    bool parentActive_;
    bool resting_ = false;
    bool parked_ = false;
    bool awaitsEvent_ = false;
    bool restsWithRecorder_ = false;
};

} // namespace kvl::mirror
