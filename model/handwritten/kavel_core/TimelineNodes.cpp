// The timeline classes' nodes: which node class each concrete timeline gets, the related timelines'
// nodes made or taken, and the rows filled from the model's lists, on the model thread before the
// node is reachable from the audio thread.

#include "kavel_core/AbsoluteClipAutomationTimeline.h"
#include "kavel_core/AdditiveClipAutomationTimeline.h"
#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/AudioNoteEventTimeline.h"
#include "kavel_core/AutomationEventTimeline.h"
#include "kavel_core/BoolAutomationEventTimeline.h"
#include "kavel_core/ClipAutomationTimeline.h"
#include "kavel_core/ClipContentTimeline.h"
#include "kavel_core/ClipCueMarkerTimeline.h"
#include "kavel_core/CueMarkerTimeline.h"
#include "kavel_core/DecimalNoteExpressionTimeline.h"
#include "kavel_core/DocumentState.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/EnumAutomationEventTimeline.h"
#include "kavel_core/EventTimeline.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteContentTimeline.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/IntegerAutomationEventTimeline.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/LoopRegion.h"
#include "kavel_core/MultiplicativeClipAutomationTimeline.h"
#include "kavel_core/NoteClipContentTimeline.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NoteContentTimeline.h"
#include "kavel_core/NoteEventTimeline.h"
#include "kavel_core/OnsetEventTimeline.h"
#include "kavel_core/PanNoteExpressionTimeline.h"
#include "kavel_core/PressureNoteExpressionTimeline.h"
#include "kavel_core/SharedOnsetTimelines.h"
#include "kavel_core/SharedTimelineReference.h"
#include "kavel_core/SharedTimelines.h"
#include "kavel_core/StartMarker.h"
#include "kavel_core/StopMarker.h"
#include "kavel_core/TimbreNoteExpressionTimeline.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/TransposeNoteExpressionTimeline.h"
#include "kavel_core/ValueAtom.h"
#include "kavel_core/VolumeNoteExpressionTimeline.h"
#include "kavel_core/WarpEventTimeline.h"

#include "engine/mirror/TimelineMessages.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"
#include "engine/mirror/timelines/TimelineNodes.h"

#include <array>

namespace kvl::core {

namespace {

// The node of an owned related object, made on demand; null for none.
EngineObjectNode* madeNode(EngineObject* object)
{
    return object ? object->getEngineNode() : nullptr;
}

// The node that a merely referenced object has now; null for none.
EngineObjectNode* currentNode(const EngineObject* object)
{
    return object ? object->engineNodeIfCreated() : nullptr;
}

// The downcast is unchecked: the caller has to know that the object's createEngineNode builds a
// Node or a class derived from it, since any other class would be undefined behaviour. A null
// object gives null.
template <class Node> Node* madeNodeAs(EngineObject* object)
{
    return static_cast<Node*>(madeNode(object));
}

// Tests the run-time class. A class derived from Model matches as well, and a null timeline gives
// false.
template <class Model> bool isA(EventTimeline* timeline)
{
    return dynamic_cast<Model*>(timeline) != nullptr;
}

// The class to node table of the event timelines (cue marker timelines build their own).
EventTimelineNode* newEventTimelineNode(EventTimeline* t, EngineObjectNode* helper)
{
    // The first match wins, so a model class that derives from another one listed here has to be
    // tested before it. The branches pass on the same timeline and helper node; only the node
    // class differs.
    if (isA<AudioNoteEventTimeline>(t))
        return new AudioNoteEventTimelineNode(t, helper);
    if (isA<InstrumentNoteEventTimeline>(t))
        return new InstrumentNoteEventTimelineNode(t, helper);
    if (isA<NoteClipEventTimeline>(t))
        return new ClipEventTimelineNode(t, helper);
    if (isA<OnsetEventTimeline>(t))
        return new OnsetEventTimelineNode(t, helper);
    if (isA<WarpEventTimeline>(t))
        return new WarpEventTimelineNode(t, helper);
    if (isA<BoolAutomationEventTimeline>(t))
        return new BoolAutomationEventTimelineNode(t, helper);
    if (isA<EnumAutomationEventTimeline>(t))
        return new EnumAutomationEventTimelineNode(t, helper);
    if (isA<IntegerAutomationEventTimeline>(t))
        return new IntegerAutomationEventTimelineNode(t, helper);
    // Tempo automation too.
    if (isA<FloatAutomationEventTimeline>(t))
        return new FloatAutomationEventTimelineNode(t, helper);
    // The nine note expressions.
    if (isA<DecimalNoteExpressionTimeline>(t))
        return new DecimalNoteExpressionTimelineNode(t, helper);
    // A timeline class without an entry above ends up here silently, with the plain event timeline
    // node.
    return new EventTimelineNode(t, helper);
}

} // namespace

EngineObjectNode* EventTimeline::createEngineNode()
{
    // The helper's node is made first, because the timeline's node takes it in its constructor;
    // without a helper it gets null.
    EventTimelineNode* node = newEventTimelineNode(this, madeNode(getEngineSharedMemoryHelper()));
    // The row is filled from the list as it stands now; later inserts and removals have to reach
    // the node as child commands.
    node->createChildNodes(EventTimelineNode::eventsRow, events_);
    return node;
}

// Builds its node here rather than through newEventTimelineNode, because the constructors also
// need the loop region's node and the loop switch. The events row therefore has to be filled here
// too.
EngineObjectNode* CueMarkerTimeline::createEngineNode()
{
    EngineObjectNode* helper = madeNode(getEngineSharedMemoryHelper());
    auto* loopRegion = madeNodeAs<EventNode>(getLoopRegion());
    CueMarkerTimelineNode* node = nullptr;
    // One method serves both kinds: the run-time class picks the node, and start and stop marker
    // nodes are made only in the clip branch.
    if (auto* clip = dynamic_cast<ClipCueMarkerTimeline*>(this))
        node = new ClipCueMarkerTimelineNode(this, helper, loopRegion, getIsLoopEnabled(),
                                             madeNodeAs<EventNode>(clip->getStartMarker()),
                                             madeNodeAs<EventNode>(clip->getStopMarker()));
    else
        node = new CueMarkerTimelineNode(this, helper, loopRegion, getIsLoopEnabled());
    node->createChildNodes(EventTimelineNode::eventsRow, events_);
    return node;
}

EngineObjectNode* ArrangementAutomationTimeline::createEngineNode()
{
    // The event timeline's node is made first and handed to this node; a missing event timeline is
    // handed over as null.
    return new ArrangementAutomationTimelineNode(this,
                                                 madeNodeAs<EventTimelineNode>(getAutomationEventTimeline()));
}

// The parameter's node is made here when its owner has not made it yet: a track's clips get their
// nodes before its devices and mixer.
EngineObjectNode* ClipAutomationTimeline::createEngineNode()
{
    // The effective cue marker timeline contributes only the node it has now, null if none is made
    // yet, because it is merely referenced. The event timeline, the value atom and the timeline's
    // own cue marker timeline get their nodes made on demand.
    return new ClipAutomationTimelineNode(
        this, madeNodeAs<EventTimelineNode>(getAutomationEventTimeline()), madeNode(getValueAtom()),
        currentNode(getEffectiveCueMarkerTimeline()), madeNode(getCueMarkerTimeline()));
}

// Picks the node class in two steps: whether the timeline holds notes, and if so whether they are
// audio notes. A note timeline that is not an audio one is taken as an instrument one, and a
// timeline without notes gets the plain node. The automation rows are then filled alike for the
// three node classes.
EngineObjectNode* ClipContentTimeline::createEngineNode()
{
    EngineObjectNode* markers = madeNode(getCueMarkerTimeline());
    ClipContentTimelineNode* node = nullptr;
    if (auto* notes = dynamic_cast<NoteClipContentTimeline*>(this)) {
        // Relies on newEventTimelineNode giving note timelines a note node: the cast is unchecked,
        // so a note timeline class left out of that table would get the plain node and be cast
        // wrongly here.
        auto* noteTimeline = madeNodeAs<NoteEventTimelineNode>(notes->getNoteTimeline());
        if (dynamic_cast<AudioNoteClipContentTimeline*>(this))
            node =
                new AudioNoteClipContentTimelineNode(this, markers, getShuffle(), getAccent(), noteTimeline);
        else
            node = new InstrumentNoteClipContentTimelineNode(this, markers, getShuffle(), getAccent(),
                                                             noteTimeline);
    } else {
        node = new ClipContentTimelineNode(this, markers, getShuffle(), getAccent());
    }
    // The three automation lists fill separate rows, so the row tells the node whether a child is
    // absolute, additive or multiplicative automation.
    node->createChildNodes(messages::timeline::absoluteAutomation, absoluteAutomationTimelines_);
    node->createChildNodes(messages::timeline::additiveAutomation, additiveAutomationTimelines_);
    node->createChildNodes(messages::timeline::multiplicativeAutomation, multiplicativeAutomationTimelines_);
    return node;
}

EngineObjectNode* NoteContentTimeline::createEngineNode()
{
    // The position in the list carries the meaning: transpose, volume, pan. A missing expression
    // keeps its place as null, so without a volume timeline pan is still the third entry.
    return new NoteContentTimelineNode(this, {madeNode(getTransposeExpressionTimeline()),
                                              madeNode(getVolumeExpressionTimeline()),
                                              madeNode(getPanExpressionTimeline())});
}

EngineObjectNode* InstrumentNoteContentTimeline::createEngineNode()
{
    // The first three places are the same as in NoteContentTimeline, with timbre and pressure
    // appended, so index 2 means pan in both lists.
    return new InstrumentNoteContentTimelineNode(
        this, {madeNode(getTransposeExpressionTimeline()), madeNode(getVolumeExpressionTimeline()),
               madeNode(getPanExpressionTimeline()), madeNode(getTimbreExpressionTimeline()),
               madeNode(getPressureExpressionTimeline())});
}

EngineObjectNode* TrackTimeline::createEngineNode()
{
    auto* node = new TrackTimelineNode(this);
    // Row 0 holds the single clip timeline, wrapped in an array of one because createChildNodes
    // takes a list.
    node->createChildNodes(0, std::array{getClipTimeline()});
    node->createChildNodes(messages::timeline::trackAutomation, automationTimelines_);
    return node;
}

// The base insert comes first, so the model already holds the item at the index when the command
// is posted.
void TrackTimeline::insertAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index)
{
    TrackTimelineBase::insertAutomationTimeline(item, index);
    postChildInserted(messages::timeline::trackAutomation, item, index);
}

void TrackTimeline::removeAutomationTimeline(ArrangementAutomationTimeline* item, std::int32_t index,
                                             bool deleted)
{
    const auto at = [this](std::int32_t i) { return automationTimelineAt(i); };
    // Posted while the item is still in the list, since the lookup reads the list at the index.
    // With three timelines and index 1, a lookup after the removal would find the former third one
    // and name the wrong child.
    postChildRemoved(messages::timeline::trackAutomation,
                     itemToRemove(automationTimelinesCount(), at, item, index), index);
    TrackTimelineBase::removeAutomationTimeline(item, index, deleted);
}

void TrackTimeline::clearAutomationTimelines()
{
    // Posted before the base class empties the list, so the command to let go of the children is
    // issued while the model still holds them.
    postRelationCleared(messages::timeline::trackAutomation);
    TrackTimelineBase::clearAutomationTimelines();
}

EngineObjectNode* SharedTimelines::createEngineNode()
{
    auto* node = new SharedTimelinesNode(this);
    // The timelines' nodes are made on demand here, which a SharedTimelineReference does not do
    // for its target.
    node->createChildNodes(messages::timeline::sharedTimelines, timelines_);
    return node;
}

EngineObjectNode* SharedTimelineReference::createEngineNode()
{
    // Only the timeline's present node is taken; while the timeline or its node is missing, the
    // reference starts with null.
    return new SharedTimelineReferenceNode(this, currentNode(getTimeline()));
}

} // namespace kvl::core
