/*
 * Builds an analysis node around its helper and dispatches the messages sent to it. The helper's
 * state is copied once at construction; later changes arrive as messages, which keep the updated
 * flag and the cached routine in step. The shared-memory node tries its own messages first and
 * leaves the rest to its base.
 */
#include "engine/mirror/analysis/AnalysisAtomNode.h"

namespace kvl::mirror {

AnalysisAtomNode::AnalysisAtomNode(const AnalysisNodeSetup& setup)
    : ComponentNode(setup.atom), helper_(setup.helper), absoluteDelay_(setup.absoluteDelay)
{
    if (helper_) {
        helper_->attach(this);
        helper_->setShouldBeUpdatedForward(core::line::analysis_atom::message::shouldBeUpdated);
        shouldBeUpdated_ = helper_->shouldBeUpdated();
    }
    if (shouldBeUpdated_)
        flags_ |= updatedFlag;
}

AnalysisAtomNode::~AnalysisAtomNode() = default;

void AnalysisAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::analysis_atom::dispatchMessage(*this, messageId, arguments);
}

void AnalysisAtomNode::onShouldBeUpdated(bool on)
{
    shouldBeUpdated_ = on;
    flags_ = shouldBeUpdated_ ? flags_ | updatedFlag : flags_ & ~updatedFlag;
    recache();
}

SharedMemoryAnalysisAtomNode::SharedMemoryAnalysisAtomNode(const AnalysisNodeSetup& setup)
    : AnalysisAtomNode(setup)
{
    // With no helper, or one of another kind, the offset stays -1 and no record is written.
    if (auto* helper = dynamic_cast<EngineSharedMemoryHelperNode*>(helperNode())) {
        helper->setOffsetForward(core::line::shared_memory_analysis_atom::message::offset);
        offset_ = helper->offset();
    }
}

void SharedMemoryAnalysisAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::shared_memory_analysis_atom::dispatchMessage(*this, messageId, arguments))
        AnalysisAtomNode::applyAttribute(messageId, arguments);
}

} // namespace kvl::mirror
