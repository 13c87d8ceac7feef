/*
 * Keeps a clip content node's three lists of automation timelines in step with the model, and
 * builds that node. The absolute, additive and multiplicative lists follow one pattern, each under
 * its own relation. An insert changes the model first and then posts, while a remove or clear
 * posts first and then changes the model. A node made after such edits reads the lists as they
 * stand, so creation fills the same three relations directly.
 */
#include "kavel_core/ClipContentTimeline.h"

#include "kavel_core/AbsoluteClipAutomationTimeline.h"
#include "kavel_core/AdditiveClipAutomationTimeline.h"
#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/CueMarkerTimeline.h"
#include "kavel_core/MultiplicativeClipAutomationTimeline.h"
#include "kavel_core/NoteClipContentTimeline.h"
#include "kavel_core/NoteEventTimeline.h"

#include "engine/mirror/messages/kavel_core/ClipContentTimelineLine.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

namespace relation = line::clip_content_timeline::relation;

void ClipContentTimeline::insertAbsoluteAutomationTimeline(AbsoluteClipAutomationTimeline* item,
                                                           std::int32_t index)
{
    // The model goes first, so the item is already in the list when its node is posted at the same
    // index.
    ClipContentTimelineBase::insertAbsoluteAutomationTimeline(item, index);
    postChildInserted(relation::absoluteAutomation, item, index);
}

void ClipContentTimeline::removeAbsoluteAutomationTimeline(AbsoluteClipAutomationTimeline* item,
                                                           std::int32_t index, bool deleted)
{
    // Reads the list as it is before the removal. After it, the same index would name the
    // following item or none.
    const auto at = [this](std::int32_t i) { return absoluteAutomationTimelineAt(i); };
    // With 3 items, index 3 gives null, and so does index 1 with an item that is not the one
    // listed there. A null item at index 1 gives whichever timeline is listed there.
    postChildRemoved(relation::absoluteAutomation,
                     itemToRemove(absoluteAutomationTimelinesCount(), index, item, at), index);
    ClipContentTimelineBase::removeAbsoluteAutomationTimeline(item, index, deleted);
}

void ClipContentTimeline::clearAbsoluteAutomationTimelines()
{
    postRelationCleared(relation::absoluteAutomation);
    ClipContentTimelineBase::clearAbsoluteAutomationTimelines();
}

void ClipContentTimeline::insertAdditiveAutomationTimeline(AdditiveClipAutomationTimeline* item,
                                                           std::int32_t index)
{
    ClipContentTimelineBase::insertAdditiveAutomationTimeline(item, index);
    postChildInserted(relation::additiveAutomation, item, index);
}

void ClipContentTimeline::removeAdditiveAutomationTimeline(AdditiveClipAutomationTimeline* item,
                                                           std::int32_t index, bool deleted)
{
    const auto at = [this](std::int32_t i) { return additiveAutomationTimelineAt(i); };
    // The check needs the count and the item from before the generated remove, so it stays ahead
    // of that call.
    postChildRemoved(relation::additiveAutomation,
                     itemToRemove(additiveAutomationTimelinesCount(), index, item, at), index);
    ClipContentTimelineBase::removeAdditiveAutomationTimeline(item, index, deleted);
}

void ClipContentTimeline::clearAdditiveAutomationTimelines()
{
    postRelationCleared(relation::additiveAutomation);
    ClipContentTimelineBase::clearAdditiveAutomationTimelines();
}

void ClipContentTimeline::insertMultiplicativeAutomationTimeline(MultiplicativeClipAutomationTimeline* item,
                                                                 std::int32_t index)
{
    ClipContentTimelineBase::insertMultiplicativeAutomationTimeline(item, index);
    postChildInserted(relation::multiplicativeAutomation, item, index);
}

void ClipContentTimeline::removeMultiplicativeAutomationTimeline(MultiplicativeClipAutomationTimeline* item,
                                                                 std::int32_t index, bool deleted)
{
    const auto at = [this](std::int32_t i) { return multiplicativeAutomationTimelineAt(i); };
    // The relation must match the list that is read here, since the index counts within that one
    // list.
    postChildRemoved(relation::multiplicativeAutomation,
                     itemToRemove(multiplicativeAutomationTimelinesCount(), index, item, at), index);
    ClipContentTimelineBase::removeMultiplicativeAutomationTimeline(item, index, deleted);
}

void ClipContentTimeline::clearMultiplicativeAutomationTimelines()
{
    postRelationCleared(relation::multiplicativeAutomation);
    ClipContentTimelineBase::clearMultiplicativeAutomationTimelines();
}

// The node class follows the content's own class: audio note content, other note content, or
// anything else. The audio note test sits inside the note test because both note nodes take the
// note timeline's node.
mirror::EngineObjectNode* ClipContentTimeline::createEngineNode()
{
    mirror::EngineObjectNode* markers = madeNode(getCueMarkerTimeline());
    mirror::ClipContentTimelineNode* node = nullptr;
    if (auto* notes = dynamic_cast<NoteClipContentTimeline*>(this)) {
        auto* noteTimeline = madeNodeAs<mirror::NoteEventTimelineNode>(notes->getNoteTimeline());
        if (dynamic_cast<AudioNoteClipContentTimeline*>(this))
            node = new mirror::AudioNoteClipContentTimelineNode(this, markers, getShuffle(), getAccent(),
                                                                noteTimeline);
        else
            node = new mirror::InstrumentNoteClipContentTimelineNode(this, markers, getShuffle(), getAccent(),
                                                                     noteTimeline);
    } else {
        // Content without notes gets the plain node, which takes no note timeline.
        node = new mirror::ClipContentTimelineNode(this, markers, getShuffle(), getAccent());
    }
    // The lists are added once the node exists, whichever class was chosen, and before the node is
    // returned to the caller.
    node->createChildNodes(relation::absoluteAutomation, absoluteAutomationTimelines_);
    node->createChildNodes(relation::additiveAutomation, additiveAutomationTimelines_);
    node->createChildNodes(relation::multiplicativeAutomation, multiplicativeAutomationTimelines_);
    return node;
}

} // namespace kvl::core
