/*
 * Connects a timeline's row of events to the sequencers that play it. Messages enter through
 * applyAttribute and are dispatched to handlers on the node, while the sequencers pull events by
 * index and ask for the meter offset. The row hooks push each insertion and removal out to the
 * occupied sequencer slots, and a slot may be null, so the loops test it first. The static casts
 * to event classes depend on accepts admitting only matching nodes, so a cast and its accepts must
 * change together.
 */
#include "engine/mirror/timelines/EventTimelineNode.h"

#include "engine/core/sequencing/SequencerProcessor.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/timelines/EventNode.h"

namespace kvl::mirror {

EventTimelineNode::EventTimelineNode(core::EngineObject* object, EngineObjectNode* sharedMemoryHelper)
    : TimelineNode(object, 1), sharedMemoryHelper_(sharedMemoryHelper),
      meterHelper_(dynamic_cast<EngineSharedMemoryHelperNode*>(sharedMemoryHelper))
{
}

EventTimelineNode::~EventTimelineNode()
{
    // After removed() the slots are already null and this does nothing; it matters for a node
    // destroyed without having been removed.
    releaseSequencers();
}

void EventTimelineNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::event_timeline::dispatchMessage(*this, messageId, arguments);
}

void EventTimelineNode::onSharedMemoryHelper(EngineObjectNode* helper)
{
    sharedMemoryHelper_.replace(helper);
    // A second, non-owning view of the same helper, refreshed with each replacement so that the
    // meter offset is not read through the previous one. A null helper or one of another class
    // gives null.
    meterHelper_ = dynamic_cast<EngineSharedMemoryHelperNode*>(helper);
}

void EventTimelineNode::removed()
{
    TimelineNode::removed();
    releaseSequencers();
}

void EventTimelineNode::releaseSequencers() noexcept
{
    // Taken by reference to the pointer, so the assignment below clears the slot itself and a
    // second call finds nothing to notify.
    for (engine::EventSequencerProcessor*& sequencer : sequencers_) {
        if (sequencer)
            sequencer->timelineRemoved();
        sequencer = nullptr;
    }
}

engine::SequencedEvent* EventTimelineNode::eventAt(std::int32_t index) const
{
    return event(index);
}

EventNode* EventTimelineNode::event(std::int32_t index) const
{
    // The index is not checked here: it must lie in [0, eventCount()), and a negative one would
    // turn into a huge size_t.
    return static_cast<EventNode*>(row(eventsRow)[static_cast<std::size_t>(index)]);
}

std::int32_t EventTimelineNode::playPositionMeterOffset() const
{
    return meterHelper_ ? meterHelper_->offset() : -1;
}

void EventTimelineNode::muteAllEntries()
{
    for (engine::EventSequencerProcessor* sequencer : sequencers_)
        if (sequencer)
            sequencer->muteAllEvents();
}

bool EventTimelineNode::accepts(std::int32_t, const EngineObjectNode* child) const
{
    return dynamic_cast<const EventNode*>(child) != nullptr;
}

const WarpEventNode* WarpEventTimelineNode::warpEvent(std::int32_t index) const
{
    return static_cast<const WarpEventNode*>(event(index));
}

bool WarpEventTimelineNode::accepts(std::int32_t, const EngineObjectNode* child) const
{
    // Narrower than the base test, which would let in any EventNode; warpEvent casts without
    // checking.
    return dynamic_cast<const WarpEventNode*>(child) != nullptr;
}

void EventTimelineNode::insertionHook(std::int32_t, EngineObjectNode* child, std::int64_t)
{
    auto* event = static_cast<EventNode*>(child);
    // Set before the sequencers are told, so the event already points to this timeline when they
    // unmute it.
    event->setTimeline(this);
    for (engine::EventSequencerProcessor* sequencer : sequencers_)
        if (sequencer)
            sequencer->unmuteEvent(event);
}

void EventTimelineNode::removalHook(std::int32_t, EngineObjectNode* child, std::int64_t)
{
    auto* event = static_cast<EventNode*>(child);
    for (engine::EventSequencerProcessor* sequencer : sequencers_)
        if (sequencer)
            sequencer->muteEvent(event);
    // Cleared last, so the event still has its timeline while the sequencers mute it.
    event->setTimeline(nullptr);
}

CueMarkerTimelineNode::CueMarkerTimelineNode(core::EngineObject* object, EngineObjectNode* sharedMemoryHelper,
                                             EventNode* loopRegion, bool loopEnabled)
    : EventTimelineNode(object, sharedMemoryHelper), loopRegion_(loopRegion), loopEnabled_(loopEnabled)
{
}

void CueMarkerTimelineNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    // Cue marker messages are tried first, and one not handled there goes on to the base class
    // unchanged.
    if (!core::line::cue_marker_timeline::dispatchMessage(*this, messageId, arguments))
        EventTimelineNode::applyAttribute(messageId, arguments);
}

EventNode* CueMarkerTimelineNode::loopRegion() const noexcept
{
    return static_cast<EventNode*>(loopRegion_.get());
}

double CueMarkerTimelineNode::loopStart() const
{
    return loopRegion() ? loopRegion()->start() : 0.0;
}

double CueMarkerTimelineNode::loopLength() const
{
    // With no region, start and length are both 0.0 even if loopEnabled_ is true, so a reader of
    // the loop has to cope with zero length.
    return loopRegion() ? loopRegion()->duration() : 0.0;
}

ClipCueMarkerTimelineNode::ClipCueMarkerTimelineNode(core::EngineObject* object,
                                                     EngineObjectNode* sharedMemoryHelper,
                                                     EventNode* loopRegion, bool loopEnabled,
                                                     EventNode* startMarker, EventNode* stopMarker)
    : CueMarkerTimelineNode(object, sharedMemoryHelper, loopRegion, loopEnabled), startMarker_(startMarker),
      stopMarker_(stopMarker)
{
}

EventNode* ClipCueMarkerTimelineNode::startMarker() const noexcept
{
    // The downcast holds because the constructor takes an EventNode and nothing in this class
    // replaces the marker later.
    return static_cast<EventNode*>(startMarker_.get());
}

EventNode* ClipCueMarkerTimelineNode::stopMarker() const noexcept
{
    return static_cast<EventNode*>(stopMarker_.get());
}

} // namespace kvl::mirror
