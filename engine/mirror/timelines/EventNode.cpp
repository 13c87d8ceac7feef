/*
 * Applies the model's changes to the nodes that stand for events on the audio thread, and answers
 * what sequencers and players ask of them. A message goes first to the dispatcher of the node's
 * own class and, if that does not take it, down the base classes to the time and duration
 * messages. The matching handler stores the value and then, where a playing entry is affected,
 * calls notifySequencers, which reaches the sequencers through the timeline holding the event.
 * Typed views of the content, warp and onset timelines are cast once at construction, and a null
 * view makes the queries fall back to null, zero or defaults.
 */
#include "engine/mirror/timelines/EventNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/media/MediaItem.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/sequencing/SequencerProcessor.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/PlaybackPathArgument.h"
#include "engine/mirror/timelines/SharedTimelineNodes.h"
#include "engine/mirror/timelines/TimelineNodes.h"

#include <cmath>

namespace kvl::mirror {

using engine::BlockContext;

EventNode::EventNode(core::EngineObject* object, double time, double duration) noexcept
    : EngineObjectNode(object), time_(BlockContext::roundBeat(time)),
      duration_(BlockContext::roundBeat(duration))
{
}

// Duration is tried only when the time message did not match. This is the end of the chain, so an
// id that neither dispatcher knows changes nothing.
void EventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::temporal_event::dispatchMessage(*this, messageId, arguments))
        core::line::enduring_event::dispatchMessage(*this, messageId, arguments);
}

void EventNode::onTime(double time)
{
    // Stored before the notification, so a sequencer that reads start() while being told already
    // gets the new time.
    time_ = BlockContext::roundBeat(time);
    notifySequencers(false);
}

void EventNode::onDuration(double duration)
{
    duration_ = BlockContext::roundBeat(duration);
    notifySequencers(false);
}

// An event in no timeline has nobody to tell: its handlers still store their values, which are
// read once it is in a row.
void EventNode::notifySequencers(bool force)
{
    if (!timeline_)
        return;
    // Slots can be empty, hence the null test on each.
    for (engine::EventSequencerProcessor* sequencer : timeline_->sequencerSlots())
        if (sequencer)
            sequencer->eventTimeChanged(this, force);
}

void WarpEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::warp_event::dispatchMessage(*this, messageId, arguments))
        EventNode::applyAttribute(messageId, arguments);
}

void BoolValueEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::bool_value_event::dispatchMessage(*this, messageId, arguments))
        EventNode::applyAttribute(messageId, arguments);
}

// The point's time is unchanged here, so the flag is true to make a playing entry take up the new
// value.
void BoolValueEventNode::onValue(bool value)
{
    value_ = value;
    notifySequencers(true);
}

void IntegerValueEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::integer_value_event::dispatchMessage(*this, messageId, arguments))
        EventNode::applyAttribute(messageId, arguments);
}

void IntegerValueEventNode::onValue(std::int64_t value)
{
    // Integers arrive as 64 bits and are kept as 32.
    value_ = static_cast<std::int32_t>(value);
    notifySequencers(true);
}

void IndexedValueEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::indexed_value_event::dispatchMessage(*this, messageId, arguments))
        EventNode::applyAttribute(messageId, arguments);
}

void IndexedValueEventNode::onValue(std::int64_t itemIndex)
{
    // The narrowing keeps -1, so an index that means no item stays that way.
    itemIndex_ = static_cast<std::int32_t>(itemIndex);
    notifySequencers(true);
}

void DecimalValueEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::decimal_value_event::dispatchMessage(*this, messageId, arguments))
        EventNode::applyAttribute(messageId, arguments);
}

void DecimalValueEventNode::onValue(double value)
{
    value_ = value;
    notifySequencers(true);
}

void DecimalValueEventNode::onCurvature(double curvature)
{
    curvature_ = curvature;
    notifySequencers(true);
}

// Attaching makes this note the content's parent, the route by which expression changes reach its
// sequencers. A note without content is valid and skips this.
NoteEventNode::NoteEventNode(core::EngineObject* object, double time, double duration,
                             EngineObjectNode* contentTimeline, bool muted) noexcept
    : EventNode(object, time, duration), content_(contentTimeline),
      noteContent_(dynamic_cast<NoteContentTimelineNode*>(contentTimeline)), muted_(muted)
{
    if (contentTimeline)
        contentTimeline->attach(this);
}

// Null when the note has no note content, or when the timeline found at this index is missing or
// not an event timeline.
engine::SequencedTimeline* NoteEventNode::expressionTimeline(std::int32_t index) const
{
    EngineObjectNode* timeline = noteContent_ ? noteContent_->expressionTimeline(index) : nullptr;
    return dynamic_cast<EventTimelineNode*>(timeline);
}

void NoteEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::note_event::dispatchMessage(*this, messageId, arguments))
        EventNode::applyAttribute(messageId, arguments);
}

void NoteEventNode::onIsEffectivelyMuted(bool muted)
{
    muted_ = muted;
    notifySequencers(true);
}

// Three levels deep: pitch and velocities here, muting in NoteEventNode, time and duration in
// EventNode.
void InstrumentNoteEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::instrument_note_event::dispatchMessage(*this, messageId, arguments))
        NoteEventNode::applyAttribute(messageId, arguments);
}

// The owned members hold the warp timeline and onset reference alive, while warpEvents_ and
// onsetTimeline_ are plain pointers to the same nodes and must not outlive them.
AudioNoteEventNode::AudioNoteEventNode(core::EngineObject* object, double time, double duration,
                                       EngineObjectNode* contentTimeline, bool muted,
                                       EventTimelineNode* warpTimeline,
                                       EngineObjectNode* onsetTimelineReference,
                                       std::unique_ptr<engine::MediaItemHandle> sample,
                                       const AudioNoteSettings& settings)
    : NoteEventNode(object, time, duration, contentTimeline, muted), warpTimeline_(warpTimeline),
      onsetReference_(onsetTimelineReference),
      warpEvents_(dynamic_cast<WarpEventTimelineNode*>(warpTimeline)),
      onsetTimeline_(dynamic_cast<SharedTimelineReferenceNode*>(onsetTimelineReference)),
      sample_(std::move(sample)), settings_(settings)
{
}

// Defined here because the header only forward-declares MediaItemHandle, and unique_ptr needs the
// complete type to delete it.
AudioNoteEventNode::~AudioNoteEventNode() = default;

void AudioNoteEventNode::removed()
{
    NoteEventNode::removed();
    letPlayersGo();
}

EventTimelineNode* AudioNoteEventNode::warpTimeline() const noexcept
{
    // The static cast holds because the constructor accepts only an EventTimelineNode for this
    // member.
    return static_cast<EventTimelineNode*>(warpTimeline_.get());
}

// Null both without a sample and when the handle has no item.
engine::SampleStream* AudioNoteEventNode::stream() const
{
    engine::MediaItem* item = sample_ ? sample_->item() : nullptr;
    return item ? item->getStream() : nullptr;
}

std::int32_t AudioNoteEventNode::warpMarkerCount() const
{
    return warpEvents_ ? warpEvents_->eventCount() : 0;
}

// The index must be below warpMarkerCount(). That count is 0 without warp events, so a caller that
// respects it never reaches the unchecked pointer.
engine::WarpMarker AudioNoteEventNode::warpMarker(std::int32_t index) const
{
    const WarpEventNode* point = warpEvents_->warpEvent(index);
    return {point->time(), point->sampleTime()};
}

// The shared timeline is looked up through the reference on each call, and counts as empty while
// the reference yields none.
std::int32_t AudioNoteEventNode::onsetCount() const
{
    const EventTimelineNode* onsets = onsetTimeline_ ? onsetTimeline_->eventTimeline() : nullptr;
    return onsets ? onsets->eventCount() : 0;
}

// Valid only for an index below onsetCount(), which covers both pointers followed here.
double AudioNoteEventNode::onsetTime(std::int32_t index) const
{
    return onsetTimeline_->eventTimeline()->event(index)->time();
}

// The absolute value keeps the length positive when stop lies before start: start 3.5 and stop
// 1.25 give 2.25 seconds.
double AudioNoteEventNode::durationInSeconds() const
{
    return std::fabs(settings_.sampleStopTime - settings_.sampleStartTime);
}

void AudioNoteEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::audio_note_event::dispatchMessage(*this, messageId, arguments))
        NoteEventNode::applyAttribute(messageId, arguments);
}

void AudioNoteEventNode::onWarpMode(std::int64_t mode)
{
    // Changing to or from mode 0 also switches isTimeBased(), and so whether the note ends by
    // seconds or by beats.
    settings_.warpMode = static_cast<std::int32_t>(mode);
    notifySequencers(true);
}

void AudioNoteEventNode::onFadeIn(bool fadeIn)
{
    settings_.fadeIn = fadeIn;
    notifySequencers(true);
}

void AudioNoteEventNode::onFadeOut(bool fadeOut)
{
    settings_.fadeOut = fadeOut;
    notifySequencers(true);
}

void AudioNoteEventNode::onPreserveOnsetsMode(std::int64_t mode)
{
    settings_.preserveOnsetsMode = static_cast<std::int32_t>(mode);
    notifySequencers(true);
}

void AudioNoteEventNode::onPreviewOnsets(bool preview)
{
    settings_.previewOnsets = preview;
    notifySequencers(true);
}

void AudioNoteEventNode::onSampleStartTime(double seconds)
{
    // A playing entry keeps the start it began with: no sequencer is told.
    settings_.sampleStartTime = seconds;
}

void AudioNoteEventNode::onSampleStopTime(double seconds)
{
    // For an unwarped note this also changes durationInSeconds(), and with it where a playing
    // entry ends.
    settings_.sampleStopTime = seconds;
    notifySequencers(true);
}

void AudioNoteEventNode::onWarpGrainSize(std::int64_t size)
{
    settings_.warpGrainSize = static_cast<std::int32_t>(size);
    notifySequencers(true);
}

void AudioNoteEventNode::onReverse(bool reverse)
{
    settings_.reverse = reverse;
    notifySequencers(true);
}

void AudioNoteEventNode::onLocalPlaybackPath(engine::OwnedObject* path)
{
    // The old reference goes back with the message's arguments.
    auto* played = dynamic_cast<PlaybackPathArgument*>(path);
    // A null or foreign object leaves the current sample playing and tells no sequencer.
    if (!played)
        return;
    // Swapped, not assigned: assignment would destroy the old handle here on the audio thread. The
    // sequencers are told afterwards, so they find the new sample.
    sample_.swap(played->sample);
    notifySequencers(true);
}

// Unlike a note, a clip does not attach itself to its content.
ClipEventNode::ClipEventNode(core::EngineObject* object, double time, double duration,
                             EngineObjectNode* contentTimeline, const ClipSettings& settings) noexcept
    : EventNode(object, time, duration), content_(contentTimeline),
      clipContent_(dynamic_cast<ClipContentTimelineNode*>(contentTimeline)), settings_(settings)
{
}

void ClipEventNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::clip_event::dispatchMessage(*this, messageId, arguments))
        EventNode::applyAttribute(messageId, arguments);
}

engine::EngineNode* ClipEventNode::findAutomationTimeline(const EngineObjectNode* atom, std::int32_t kind)
{
    return clipContent_ && atom ? clipContent_->findClipAutomationTimeline(atom, kind) : nullptr;
}

// Markers override the defaults one by one. An 8-beat clip without markers ends at 8; with a start
// marker at 1 and a stop marker at 5 it plays from 1 to 5, and with only the start marker from 1
// to 8.
engine::ClipLoopSettings ClipEventNode::loopSettings() const
{
    engine::ClipLoopSettings loop;
    loop.playEnd = EventNode::duration();
    const auto* markers =
        clipContent_ ? dynamic_cast<const ClipCueMarkerTimelineNode*>(clipContent_->cueMarkerTimeline())
                     : nullptr;
    if (!markers)
        return loop;
    loop.loopEnabled = markers->loopEnabled();
    loop.loopStart = markers->loopStart();
    loop.loopLength = markers->loopLength();
    if (const EventNode* start = markers->startMarker())
        loop.playStart = start->start();
    if (const EventNode* stop = markers->stopMarker())
        loop.playEnd = stop->start();
    return loop;
}

engine::SequencedTimeline* NoteClipEventNode::noteTimeline()
{
    const auto* content = dynamic_cast<const NoteClipContentTimelineNode*>(clipContent());
    return content ? content->noteTimeline() : nullptr;
}

// Asks for the general cue marker type, whereas loopSettings() needs the clip's own kind.
const engine::LoopSource* NoteClipEventNode::cueMarkers()
{
    return clipContent() ? dynamic_cast<const CueMarkerTimelineNode*>(clipContent()->cueMarkerTimeline())
                         : nullptr;
}

bool NoteClipEventNode::shuffle() const
{
    return clipContent() && clipContent()->shuffle();
}

double NoteClipEventNode::accent() const
{
    return clipContent() ? clipContent()->accent() : 0.0;
}

// AudioNoteEventNode::removed() runs this first and then releases its players.
void NoteEventNode::removed()
{
    content_.tellRemoved();
}

void ClipEventNode::removed()
{
    content_.tellRemoved();
    // Both bases have a function of this name for their own holders, automation lanes in one and
    // track sequencers in the other, so both calls are needed.
    AutomatedClip::tellHoldersRemoved();
    engine::SequencedClip::tellHoldersRemoved();
}

} // namespace kvl::mirror
