#include "engine/mirror/previews/FilePreviewPlayerNode.h"

#include "engine/mirror/previews/PreviewTransportNode.h"
#include "engine/mirror/tracks/TrackGroupModel.h"
#include "engine/mirror/tracks/TrackGroupNode.h"

namespace kvl::mirror {

FilePreviewPlayerNode::FilePreviewPlayerNode(core::EngineObject* object, PreviewPlayerModel& model)
    : ModuleNode(object)
{
    if (PreviewTrackGroupNode* group = model.previewTrackGroupNode()) {
        planChildInserted(0, group, 0);
        group_.insert(0, group);
        group->attach(this);
        group->inserted(this);
    }
    transport_.reset(model.previewTransportNode());
    if (transport_) {
        transport_->attach(this);
        transport_->inserted(this);
    }
}

FilePreviewPlayerNode::~FilePreviewPlayerNode() = default;

PreviewTrackGroupNode* FilePreviewPlayerNode::previewTrackGroup() const noexcept
{
    return group_.empty() ? nullptr : static_cast<PreviewTrackGroupNode*>(group_[0]);
}

engine::ProcessFunction FilePreviewPlayerNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&FilePreviewPlayerNode::processPlayer>(this);
}

void FilePreviewPlayerNode::prepare()
{
    if (PreviewTrackGroupNode* group = previewTrackGroup()) {
        group->buildChildren(true);
        group->installRunOrders();
    }
}

void FilePreviewPlayerNode::processPlayer(const engine::BlockContext& documentContext)
{
    PreviewTrackGroupNode* group = previewTrackGroup();
    if (!group || group->childList(TrackGroupModel::mainTracks)->empty())
        return;
    const engine::BlockContext* context = &documentContext;
    if (transport_) {
        transport_->beginSlice(documentContext);
        if (!transport_->usesDocumentTransport())
            context = &transport_->ownContext();
    }
    // Its tracks idle as the document's do: woken before the slice when something is due, put to
    // rest after it once quiet. They record nothing, so no recorder runs after the slice. While the
    // group has nothing to do in the slice, nobody reads its context's higher-rate copies.
    const bool asleep = group->processFunction().isNone() || group->sleepsThrough(*context);
    if (transport_)
        transport_->endSlice(!asleep);
    if (asleep)
        return;
    group->wakeIfDue(*context);
    group->processFlattenedSerial(*context);
    group->settleAfterSlice(*context);
}

} // namespace kvl::mirror
