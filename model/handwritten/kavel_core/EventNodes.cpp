// The event classes' nodes: each copies what the sequencers read of its event, on the model thread,
// before the node is reachable from the audio thread.

#include "kavel_core/AudioNoteClipEvent.h"
#include "kavel_core/AudioNoteContentTimeline.h"
#include "kavel_core/AudioNoteEvent.h"
#include "kavel_core/BoolValueEvent.h"
#include "kavel_core/CueMarker.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/IndexedValueEvent.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/IntegerValueEvent.h"
#include "kavel_core/LoopRegion.h"
#include "kavel_core/OnsetEvent.h"
#include "kavel_core/SharedOnsetEventTimelineReference.h"
#include "kavel_core/SimpleMarkerEvent.h"
#include "kavel_core/WarpEvent.h"
#include "kavel_core/WarpEventTimeline.h"

#include "engine/mirror/EventMessages.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "olvest/core/types/EnumValue.h"

#include <memory>

namespace kvl::core {

namespace {

// The node of a related object, made on demand; null for none.
EngineObjectNode* eventRelatedNode(EngineObject* object)
{
    // getEngineNode stores what it creates, so events that refer to the same object all receive
    // the same node, whichever asks first.
    return object ? object->getEngineNode() : nullptr;
}

// The value's id as an int32. A missing value gives 0, which the node cannot tell from a value
// whose id is 0.
std::int32_t eventOrdinal(const olvest::core::EnumValue* value)
{
    return value ? static_cast<std::int32_t>(value->getValueId()) : 0;
}

// Shared by instrument and audio clips, so a setting added here must be meant for both. The result
// is a copy by value: a clip with no follow action and no launch quantization yields 0 for each,
// while the delay and the loop start flag are taken as they are.
ClipSettings clipSettingsOf(const ClipEvent& clip)
{
    return {.followAction = eventOrdinal(clip.getFollowAction()),
            .launchQuantization = eventOrdinal(clip.getLaunchQuantization()),
            .followActionDelay = clip.getFollowActionDelay(),
            .useLoopStartAsQuantizationReference = clip.getUseLoopStartAsQuantizationReference()};
}

} // namespace

EngineObjectNode* SimpleMarkerEvent::createEngineNode()
{
    // Nothing but the time is read from the marker; the last argument is a constant 0.0.
    return new EventNode(this, getTime(), 0.0);
}

EngineObjectNode* CueMarker::createEngineNode()
{
    return new CueMarkerNode(this, getTime());
}

EngineObjectNode* OnsetEvent::createEngineNode()
{
    return new OnsetEventNode(this, getTime());
}

EngineObjectNode* WarpEvent::createEngineNode()
{
    // Two times go along, the event's own and its time in the sample.
    return new WarpEventNode(this, getTime(), getSampleTime());
}

EngineObjectNode* LoopRegion::createEngineNode()
{
    return new LoopRegionEventNode(this, getTime(), getDuration());
}

EngineObjectNode* BoolValueEvent::createEngineNode()
{
    return new BoolValueEventNode(this, getTime(), getValue());
}

EngineObjectNode* IntegerValueEvent::createEngineNode()
{
    return new IntegerValueEventNode(this, getTime(), getValue());
}

EngineObjectNode* IndexedValueEvent::createEngineNode()
{
    // The node gets the item's index, not the item itself.
    return new IndexedValueEventNode(this, getTime(), itemIndex());
}

EngineObjectNode* DecimalValueEvent::createEngineNode()
{
    return new DecimalValueEventNode(this, getTime(), getValue(), getCurvature());
}

EngineObjectNode* InstrumentNoteEvent::createEngineNode()
{
    // Asking for the content timeline's node builds it first if it has none yet, so it exists
    // before the note's node refers to it. A note without a content timeline passes null.
    return new InstrumentNoteEventNode(this, getTime(), getDuration(), eventRelatedNode(getContentTimeline()),
                                       getIsEffectivelyMuted(), getPitch(), getNoteOnVelocity(),
                                       getNoteOffVelocity());
}

// Gathers the node's data from three places: the note itself, the timelines reached through its
// content, and the playback sample.
EngineObjectNode* AudioNoteEvent::createEngineNode()
{
    // The cast is unchecked: an audio note must hold an AudioNoteContentTimeline or nothing. Null
    // stays null and is handled below.
    auto* content = static_cast<AudioNoteContentTimeline*>(getContentTimeline());
    // Both stay null for a note without content, and the node is then built without warp events or
    // an onset reference.
    EventTimelineNode* warpTimeline = nullptr;
    EngineObjectNode* onsetReference = nullptr;
    if (content) {
        // The downcast relies on EventTimeline::createEngineNode, which makes an EventTimelineNode
        // or a class derived from it for each kind of timeline. A warp timeline class that built
        // some other node would break it.
        warpTimeline = static_cast<EventTimelineNode*>(eventRelatedNode(content->getWarpEventTimeline()));
        onsetReference = eventRelatedNode(content->getOnsetEventTimelineReference());
    }
    // A snapshot by value. Enumerations become ordinals, with 0 for a missing one, so the node
    // need not follow pointers to model values to read its settings.
    const AudioNoteSettings settings{.warpMode = eventOrdinal(getWarpMode()),
                                     .fadeIn = getFadeIn(),
                                     .fadeOut = getFadeOut(),
                                     .preserveOnsetsMode = eventOrdinal(getPreserveOnsetsMode()),
                                     .warpGrainSize = eventOrdinal(getWarpGrainSize()),
                                     .previewOnsets = getPreviewOnsets(),
                                     .reverse = getReverse(),
                                     .sampleStartTime = getSampleStartTime(),
                                     .sampleStopTime = getSampleStopTime()};
    // The argument object is only a carrier and is owned here: its sample is moved into the node
    // below, and the emptied carrier is freed on return.
    std::unique_ptr<messages::event::PlaybackPathArgument> path(newPlaybackSample());
    return new AudioNoteEventNode(this, getTime(), getDuration(), eventRelatedNode(content),
                                  getIsEffectivelyMuted(), warpTimeline, onsetReference,
                                  std::move(path->sample), settings);
}

// Takes the same shape as the audio clip below: time, duration, the content timeline's node made
// on demand (null for none) and the common clip settings.
EngineObjectNode* InstrumentNoteClipEvent::createEngineNode()
{
    return new InstrumentNoteClipEventNode(this, getTime(), getDuration(),
                                           eventRelatedNode(getContentTimeline()), clipSettingsOf(*this));
}

EngineObjectNode* AudioNoteClipEvent::createEngineNode()
{
    return new AudioNoteClipEventNode(this, getTime(), getDuration(), eventRelatedNode(getContentTimeline()),
                                      clipSettingsOf(*this));
}

} // namespace kvl::core
