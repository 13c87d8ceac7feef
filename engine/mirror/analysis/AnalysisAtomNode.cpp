#include "engine/mirror/analysis/AnalysisAtomNode.h"

namespace kvl::core {
namespace {

bool hasValue(const engine::Arguments* arguments, engine::Arguments::Tag tag) noexcept
{
    return arguments && arguments->count() > 0 && arguments->tag(0) == tag;
}

} // namespace

AnalysisAtomNode::AnalysisAtomNode(const AnalysisNodeSetup& setup)
    : ComponentNode(setup.atom), helper_(setup.helper), absoluteDelay_(setup.absoluteDelay)
{
    if (helper_) {
        helper_->attach(this);
        helper_->setShouldBeUpdatedForward(shouldBeUpdatedMessage);
        shouldBeUpdated_ = helper_->shouldBeUpdated();
    }
    if (shouldBeUpdated_)
        flags_ |= updatedFlag;
}

AnalysisAtomNode::~AnalysisAtomNode() = default;

void AnalysisAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    using Tag = engine::Arguments::Tag;
    if (messageId == shouldBeUpdatedMessage && hasValue(arguments, Tag::boolean)) {
        shouldBeUpdated_ = arguments->boolAt(0);
        flags_ = shouldBeUpdated_ ? flags_ | updatedFlag : flags_ & ~updatedFlag;
        recache();
    } else if (messageId == absoluteDelayMessage && hasValue(arguments, Tag::int32)) {
        absoluteDelay_ = arguments->int32At(0);
    }
}

SharedMemoryAnalysisAtomNode::SharedMemoryAnalysisAtomNode(const AnalysisNodeSetup& setup)
    : AnalysisAtomNode(setup)
{
    if (auto* helper = dynamic_cast<EngineSharedMemoryHelperNode*>(helperNode())) {
        helper->setOffsetForward(offsetMessage);
        offset_ = helper->offset();
    }
}

void SharedMemoryAnalysisAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId == offsetMessage) {
        if (hasValue(arguments, engine::Arguments::Tag::int32))
            offset_ = arguments->int32At(0);
    } else {
        AnalysisAtomNode::applyAttribute(messageId, arguments);
    }
}

} // namespace kvl::core
