#pragma once

#include "engine/mirror/ModuleNode.h"

#include <memory>

namespace kvl::mirror {

class PreviewTrackGroupNode;
class PreviewTransportNode;

// What a file preview player's node asks of its model object (the model's FilePreviewPlayer
// implements it): the nodes of its "preview_track_group" and "preview_transport", created on
// demand. Model thread only.
class PreviewPlayerModel
{
public:
    virtual PreviewTrackGroupNode* previewTrackGroupNode() = 0;
    virtual PreviewTransportNode* previewTransportNode() = 0;

protected:
    ~PreviewPlayerModel() = default;
};

// The node of a file preview player: a small track group of its own, played either on the
// document's transport or on the player's own. The player is one entry of its user's part of the
// document's run order: while its group has main tracks, its slice advances the preview transport
// (unless the document's is used) and then runs the group's run order serially with the context
// that applies, the document's or the preview transport's, between the group's steps before and
// after a slice (its tracks idle as the document's do; no recorder runs). A player whose group has
// no tracks adds nothing and leaves its transport still.
//
// The group sits in the player's one child list (which owns it), so that its run order is built and
// swapped in as every module's; the typed child operations of the player do nothing. Construction
// and prepare on the model thread; the slice on the audio thread.
class FilePreviewPlayerNode final : public ModuleNode
{
public:
    FilePreviewPlayerNode(core::EngineObject* object, PreviewPlayerModel& model);
    ~FilePreviewPlayerNode() override;

    engine::ProcessFunction getProcessFunction() override;
    ChildList* childList(std::int32_t i) override { return i == 0 ? &group_ : nullptr; }
    bool acceptsChild(std::int32_t, EngineObjectNode*, std::int64_t) override { return false; }
    void insertChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void removeChild(std::int32_t, EngineObjectNode*, std::int64_t) override {}
    void clearChildren(std::int32_t) override {}
    // The group's children built and prepared, and its run orders installed (model thread, before
    // the player is reachable).
    void prepare() override;

    void processPlayer(const engine::BlockContext& documentContext);

    PreviewTrackGroupNode* previewTrackGroup() const noexcept;
    PreviewTransportNode* previewTransport() const noexcept { return transport_.get(); }

private:
    ChildList group_;
    std::unique_ptr<PreviewTransportNode> transport_; // goes before the group
};

} // namespace kvl::mirror
