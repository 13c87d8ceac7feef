/*
 * Gives the timelines that hold other timelines their behaviour: clip automation, clip content,
 * note content and a track. Messages enter through applyAttribute, whose dispatch ends in the
 * private handlers that set one field each, while children in rows go through TimelineNode. The
 * sequencing side reads the results through the accessors. The track node also answers on the
 * model thread whether clips are to be expected, by following planned changes instead of the live
 * rows.
 */
#include "engine/mirror/timelines/TimelineNodes.h"

#include "engine/mirror/messages/kavel_core/TrackTimelineLine.h"
#include "engine/mirror/timelines/EventNode.h"

namespace kvl::mirror {

void ClipAutomationTimelineNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::clip_automation_timeline::dispatchMessage(*this, messageId, arguments);
}

const engine::LoopSource* ClipAutomationTimelineNode::cueMarkers()
{
    // Cast anew at each call, because a message can exchange the node between calls. A null
    // pointer casts to null, so it needs no test of its own.
    return dynamic_cast<CueMarkerTimelineNode*>(effectiveCueMarkerTimeline_);
}

double ClipAutomationTimelineNode::playStart() const
{
    const auto* markers = dynamic_cast<const ClipCueMarkerTimelineNode*>(effectiveCueMarkerTimeline_);
    const EventNode* start = markers ? markers->startMarker() : nullptr;
    return start ? start->start() : 0.0;
}

void ClipContentTimelineNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::clip_content_timeline::dispatchMessage(*this, messageId, arguments);
}

bool ClipContentTimelineNode::accepts(std::int32_t row, const EngineObjectNode* child) const
{
    // Row 0 takes nothing, and the other rows only this type, which is what lets
    // findClipAutomationTimeline use a static_cast on their entries.
    return row > 0 && dynamic_cast<const ClipAutomationTimelineNode*>(child) != nullptr;
}

ClipAutomationTimelineNode*
ClipContentTimelineNode::findClipAutomationTimeline(const EngineObjectNode* valueAtom,
                                                    std::int32_t kind) const noexcept
{
    if (kind < 1 || kind >= rows)
        return nullptr;
    for (EngineObjectNode* child : row(kind)) {
        auto* automation = static_cast<ClipAutomationTimelineNode*>(child);
        if (automation->valueAtom() == valueAtom)
            return automation;
    }
    return nullptr;
}

NoteContentTimelineNode::NoteContentTimelineNode(core::EngineObject* object, const Expressions& expressions,
                                                 std::int32_t count) noexcept
    : TimelineNode(object, 0), count_(count)
{
    // With a count of 3, entries 3 and 4 are not taken over and stay null from the field's
    // initialiser, so the destructor and removed() can walk the whole array.
    for (std::int32_t i = 0; i < count; ++i)
        expressions_[static_cast<std::size_t>(i)] = expressions[static_cast<std::size_t>(i)];
}

NoteContentTimelineNode::~NoteContentTimelineNode()
{
    for (EngineObjectNode* expression : expressions_)
        delete expression;
}

void NoteContentTimelineNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::note_content_timeline::dispatchMessage(*this, messageId, arguments);
}

void NoteContentTimelineNode::setExpression(std::int32_t index, EngineObjectNode* timeline)
{
    // The replaced timeline's model object was released: its node comes back on its own.
    expressions_[static_cast<std::size_t>(index)] = timeline;
    // The new pointer is stored before the note's sequencers are told, so that they find it if
    // they look. Content whose parent is not an event tells nobody.
    if (auto* note = dynamic_cast<EventNode*>(parent()))
        note->notifySequencers(true);
}

void InstrumentNoteContentTimelineNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    // The instrument's own messages, timbre and pressure, are tried first; an id not handled there
    // falls through to the base for transpose, volume and pan.
    if (!core::line::instrument_note_content_timeline::dispatchMessage(*this, messageId, arguments))
        NoteContentTimelineNode::applyAttribute(messageId, arguments);
}

EngineObjectNode* NoteContentTimelineNode::expressionTimeline(std::int32_t index) const noexcept
{
    return index >= 0 && index < count_ ? expressions_[static_cast<std::size_t>(index)] : nullptr;
}

bool TrackTimelineNode::holdsEvents(const TimelineNode& timeline) noexcept
{
    for (std::int32_t r = 0; r < timeline.rowCount(); ++r)
        if (!timeline.row(r).empty())
            return true;
    return false;
}

void TrackTimelineNode::planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // The base must still count the insert, or the row would get no room for it.
    TimelineNode::planChildInserted(relation, child, index);
    if (relation != core::line::track_timeline::relation::clipTimeline)
        return;
    // A clip timeline comes before it is reachable: its rows may be read here.
    plannedClipTimeline_ = dynamic_cast<ClipEventTimelineNode*>(child);
    clipsPlanned_ = clipsPlanned_ || (plannedClipTimeline_ && holdsEvents(*plannedClipTimeline_));
}

void TrackTimelineNode::planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    TimelineNode::planChildRemoved(relation, child, index);
    // Only the timeline last planned is forgotten: if its successor was planned before the old
    // one's removal, the pointer already names the successor and stays. clipsPlanned_ is left as
    // it is.
    if (relation == core::line::track_timeline::relation::clipTimeline && child == plannedClipTimeline_)
        plannedClipTimeline_ = nullptr;
}

bool TrackTimelineNode::plansClips() noexcept
{
    // The first call picks up a clip timeline that is already in the row without having been
    // planned, and looks for clips in it. Later calls skip this, since the rows may by then be
    // changing on the audio thread.
    if (!asked_) {
        asked_ = true;
        if (!plannedClipTimeline_)
            plannedClipTimeline_ = clipTimeline();
        clipsPlanned_ = clipsPlanned_ || (plannedClipTimeline_ && holdsEvents(*plannedClipTimeline_));
    }
    // Reads only the model thread's record of planned inserts. For a clip timeline that starts
    // empty the answer is false; once a clip is planned into it the next call gives true, and it
    // stays true even if that clip is removed again.
    clipsPlanned_ = clipsPlanned_ || (plannedClipTimeline_ && plannedClipTimeline_->hadPlannedInsert());
    return clipsPlanned_;
}

ClipEventTimelineNode* TrackTimelineNode::clipTimeline() const noexcept
{
    return row(core::line::track_timeline::relation::clipTimeline).size() > 0
               ? static_cast<ClipEventTimelineNode*>(
                     row(core::line::track_timeline::relation::clipTimeline)[0])
               : nullptr;
}

} // namespace kvl::mirror
