/*
 * Keeps a timeline node's events and shared-memory helper in step with the model. Creation picks
 * the node class from the timeline's class and gives it the events already listed; from then on
 * each insert, removal, clear or change of helper is posted as a command. Before the node exists
 * the event commands post nothing, and creation reads the whole list later, so no event reaches
 * the node twice. Inserts post after the model changes, removals and clears before it.
 */
#include "kavel_core/EventTimeline.h"

#include "kavel_core/AudioNoteEventTimeline.h"
#include "kavel_core/BoolAutomationEventTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/DecimalNoteExpressionTimeline.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/EnumAutomationEventTimeline.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/IntegerAutomationEventTimeline.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/OnsetEventTimeline.h"
#include "kavel_core/TemporalEvent.h"
#include "kavel_core/WarpEventTimeline.h"

#include "engine/mirror/messages/kavel_core/EventTimelineLine.h"
#include "engine/mirror/timelines/TimelineNodes.h"

namespace kvl::core {

namespace {

// True for the class itself and for classes derived from it, so the order of the tests below
// matters.
template <class Model> bool isA(EventTimeline* timeline)
{
    return dynamic_cast<Model*>(timeline) != nullptr;
}

// The class to node table of the event timelines (cue marker timelines build their own).
mirror::EventTimelineNode* newEventTimelineNode(EventTimeline* t, mirror::EngineObjectNode* helper)
{
    // The first match wins: a class derived from a listed one gets that one's node unless its own
    // test stands earlier.
    if (isA<AudioNoteEventTimeline>(t))
        return new mirror::AudioNoteEventTimelineNode(t, helper);
    if (isA<InstrumentNoteEventTimeline>(t))
        return new mirror::InstrumentNoteEventTimelineNode(t, helper);
    if (isA<NoteClipEventTimeline>(t))
        return new mirror::ClipEventTimelineNode(t, helper);
    if (isA<OnsetEventTimeline>(t))
        return new mirror::OnsetEventTimelineNode(t, helper);
    if (isA<WarpEventTimeline>(t))
        return new mirror::WarpEventTimelineNode(t, helper);
    if (isA<BoolAutomationEventTimeline>(t))
        return new mirror::BoolAutomationEventTimelineNode(t, helper);
    if (isA<EnumAutomationEventTimeline>(t))
        return new mirror::EnumAutomationEventTimelineNode(t, helper);
    if (isA<IntegerAutomationEventTimeline>(t))
        return new mirror::IntegerAutomationEventTimelineNode(t, helper);
    // Tempo automation too.
    if (isA<FloatAutomationEventTimeline>(t))
        return new mirror::FloatAutomationEventTimelineNode(t, helper);
    // The nine note expressions.
    if (isA<DecimalNoteExpressionTimeline>(t))
        return new mirror::DecimalNoteExpressionTimelineNode(t, helper);
    // A timeline of no listed class still gets a working event list, in the general node.
    return new mirror::EventTimelineNode(t, helper);
}

} // namespace

namespace timeline = line::event_timeline;

void EventTimeline::insertEvent(TemporalEvent* item, std::int32_t index)
{
    EventTimelineBase::insertEvent(item, index);
    // Uses the same index as the model's insert, so both lists keep the same order.
    postChildInserted(timeline::relation::events, item, index);
}

void EventTimeline::removeEvent(TemporalEvent* item, std::int32_t index, bool deleted)
{
    // The event is looked up by index, so this must come before the base removes it. With events
    // A, B, C and index 1, eventAt gives B here but would give C afterwards. An event that never
    // got a node posts nothing.
    postChildRemoved(timeline::relation::events,
                     itemToRemove(eventsCount(), index, item, [this](std::int32_t i) { return eventAt(i); }),
                     index);
    EventTimelineBase::removeEvent(item, index, deleted);
}

void EventTimeline::clearEvents()
{
    // One command empties the whole relation, with no removal for each event.
    postRelationCleared(timeline::relation::events);
    EventTimelineBase::clearEvents();
}

void EventTimeline::setEngineSharedMemoryHelper(EngineSharedMemoryHelper* target)
{
    EventTimelineBase::setEngineSharedMemoryHelper(target);
    postTargetNode<EventTimeline>(*this, timeline::postSharedMemoryHelper, target, TargetNode::made);
}

mirror::EngineObjectNode* EventTimeline::createEngineNode()
{
    // The helper's node is made first because the timeline node's constructor takes it.
    mirror::EventTimelineNode* node = newEventTimelineNode(this, madeNode(getEngineSharedMemoryHelper()));
    // Covers the events listed now; later ones arrive through insertEvent.
    node->createChildNodes(mirror::EventTimelineNode::eventsRow, events_);
    return node;
}

} // namespace kvl::core
