#include "engine/mirror/tracks/MatrixSlotNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/sequencing/SequencedEvent.h"

namespace kvl::core {

MatrixSlotNode::MatrixSlotNode(EngineObject* object, EngineObjectNode* clip) noexcept : ComponentNode(object)
{
    hold(clip);
}

MatrixSlotNode::~MatrixSlotNode()
{
    delete clipNode_;
}

void MatrixSlotNode::hold(engine::EngineNode* clip) noexcept
{
    clipNode_ = dynamic_cast<EngineObjectNode*>(clip);
    clip_ = dynamic_cast<engine::SequencedClip*>(clip);
}

void MatrixSlotNode::syncClip(EngineObjectNode* clip)
{
    if (!clip || clip == clipNode_)
        return;
    delete clipNode_;
    hold(clip);
}

void MatrixSlotNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (messageId != clipMessage || !arguments || arguments->count() < 1 ||
        arguments->tag(0) != engine::Arguments::Tag::nodeRef)
        return;
    hold(arguments->nodeRefAt(0));
}

} // namespace kvl::core
