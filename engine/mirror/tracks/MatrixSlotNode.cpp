/*
 * Keeps one clip node under two views: clipNode_ for ownership and removal, clip_ for the
 * sequencers. Both are set together in hold, from the constructor, a sync or the clip message.
 * Planning runs separately on the model thread: it only raises a flag that stays set, here and in
 * the column the slot was planned into.
 */
#include "engine/mirror/tracks/MatrixSlotNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/mirror/tracks/MatrixTrackSlotsNode.h"

namespace kvl::mirror {

MatrixSlotNode::MatrixSlotNode(core::EngineObject* object, EngineObjectNode* clip) noexcept
    : ComponentNode(object)
{
    hold(clip);
    plannedClip_ = clip != nullptr;
}

MatrixSlotNode::~MatrixSlotNode()
{
    // clip_ is a second view of the same node, so deleting through clipNode_ alone releases it
    // once.
    delete clipNode_;
}

void MatrixSlotNode::hold(engine::EngineNode* clip) noexcept
{
    clipNode_ = dynamic_cast<EngineObjectNode*>(clip);
    clip_ = dynamic_cast<engine::SequencedClip*>(clip);
}

void MatrixSlotNode::syncClip(EngineObjectNode* clip)
{
    // Syncing the clip already held must stop here, or the delete below would destroy the node
    // that hold then takes.
    if (!clip || clip == clipNode_)
        return;
    delete clipNode_;
    hold(clip);
    planClip();
}

void MatrixSlotNode::planClip() noexcept
{
    plannedClip_ = true;
    if (plannedColumn_)
        plannedColumn_->planClip();
}

// A local handler notes whether the message brings a clip; a message that empties the slot plans
// nothing.
bool MatrixSlotNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    // A clip coming into the slot: its column plans the clip's room now.
    struct Plan final : core::line::matrix_slot::Messages
    {
        void onClip(engine::EngineNode* clip) override { filled = clip != nullptr; }
        bool filled = false;
    } plan;
    // Planning only reads the record.
    if (core::line::matrix_slot::dispatchMessage(plan, messageId,
                                                 const_cast<engine::Arguments*>(arguments)) &&
        plan.filled)
        planClip();
    return false;
}

void MatrixSlotNode::removed()
{
    tellHoldersRemoved();
    if (clipNode_)
        clipNode_->removed();
}

void MatrixSlotNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::matrix_slot::dispatchMessage(*this, messageId, arguments);
}

void MatrixSlotNode::onClip(engine::EngineNode* clip)
{
    hold(clip);
}

} // namespace kvl::mirror
