#pragma once

#include "engine/core/player/AudioNoteSource.h"
#include "engine/core/sequencing/SequencedAutomation.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/core/sequencing/SequencedNote.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/AudioNoteEventLine.h"
#include "engine/mirror/messages/kavel_core/BoolValueEventLine.h"
#include "engine/mirror/messages/kavel_core/ClipEventLine.h"
#include "engine/mirror/messages/kavel_core/DecimalValueEventLine.h"
#include "engine/mirror/messages/kavel_core/EnduringEventLine.h"
#include "engine/mirror/messages/kavel_core/IndexedValueEventLine.h"
#include "engine/mirror/messages/kavel_core/InstrumentNoteEventLine.h"
#include "engine/mirror/messages/kavel_core/IntegerValueEventLine.h"
#include "engine/mirror/messages/kavel_core/NoteEventLine.h"
#include "engine/mirror/messages/kavel_core/TemporalEventLine.h"
#include "engine/mirror/messages/kavel_core/WarpEventLine.h"
#include "engine/mirror/parameters/AutomatedClip.h"
#include "engine/mirror/timelines/TimelineNode.h"

#include <cstdint>
#include <memory>

namespace engine {
class MediaItemHandle;
}

namespace kvl::mirror {

class ClipContentTimelineNode;
class EventTimelineNode;
class NoteContentTimelineNode;
class SharedTimelineReferenceNode;
class WarpEventTimelineNode;

// The audio-thread copy of an event of a timeline (a note, an audio event, a clip, an automation
// point, a marker, the loop region, a warp or onset point): its time and duration in beats, on the
// 2^-20 beat grid from construction on, and the fields the sequencers read. A change of time or
// duration (messages 0 and 1, every node) tells the sequencers of the event's timeline with the
// flag false; the subclasses' messages tell them with the flag true where the sound of a playing
// entry changes, and not at all where only a later start reads the value.
//
// Built on the model thread from the model's values; messages apply on the audio thread and
// allocate nothing. A message of an unknown id, or whose value is not of its type, changes nothing.
class EventNode : public EngineObjectNode,
                  public engine::SequencedEvent,
                  private core::line::temporal_event::Messages,
                  private core::line::enduring_event::Messages
{
public:
    EventNode(core::EngineObject* object, double time, double duration) noexcept;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // The event's length in seconds where it has one (an unwarped audio note), else 0.
    virtual double durationInSeconds() const { return 0.0; }
    virtual bool hasDurationInSeconds() const { return false; }

    // What the sequencers read.
    double start() const override { return time_; }
    double duration() const override { return duration_; }
    bool isTimeBased() const override { return hasDurationInSeconds(); }
    double durationSeconds() const override { return durationInSeconds(); }
    engine::EngineNode* node() override { return this; }

    double time() const noexcept { return time_; }
    // The timeline whose row holds the event; null while it is in none.
    EventTimelineNode* timeline() const noexcept { return timeline_; }
    void setTimeline(EventTimelineNode* timeline) noexcept { timeline_ = timeline; }
    // Tells each sequencer attached to the event's timeline that the event changed; `force` makes
    // a playing entry restart even when it ends by beats.
    void notifySequencers(bool force);

private:
    void onTime(double time) final;
    void onDuration(double duration) final;

    double time_;
    double duration_;
    EventTimelineNode* timeline_ = nullptr;
};

// Start, stop, launch and titled cue markers.
class CueMarkerNode final : public EventNode
{
public:
    CueMarkerNode(core::EngineObject* object, double time) noexcept : EventNode(object, time, 0.0) {}
};
class OnsetEventNode final : public EventNode
{
public:
    OnsetEventNode(core::EngineObject* object, double time) noexcept : EventNode(object, time, 0.0) {}
};
class LoopRegionEventNode final : public EventNode
{
public:
    using EventNode::EventNode;
};

// A warp point: the position in the sample (seconds) that plays at its time. Message 4.
class WarpEventNode final : public EventNode, private core::line::warp_event::Messages
{
public:
    WarpEventNode(core::EngineObject* object, double time, double sampleTime) noexcept
        : EventNode(object, time, 0.0), sampleTime_(sampleTime)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    double sampleTime() const noexcept { return sampleTime_; }

private:
    void onSampleTime(double sampleTime) override { sampleTime_ = sampleTime; }

    double sampleTime_;
};

// Automation points (what the automation sequencers read, engine::SequencedAutomationPoint):
// message 4 is the value (an indexed event's item index, -1 for none), 6 a decimal point's
// curvature.
class BoolValueEventNode final : public EventNode,
                                 public engine::SequencedAutomationPoint,
                                 private core::line::bool_value_event::Messages
{
public:
    BoolValueEventNode(core::EngineObject* object, double time, bool value) noexcept
        : EventNode(object, time, 0.0), value_(value)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    const engine::SequencedAutomationPoint* asAutomationPoint() const override { return this; }
    double automationValue() const override { return value_ ? 1.0 : 0.0; }
    double automationCurve() const override { return 0.0; }
    bool value() const noexcept { return value_; }

private:
    void onValue(bool value) override;

    bool value_;
};
class IntegerValueEventNode final : public EventNode,
                                    public engine::SequencedAutomationPoint,
                                    private core::line::integer_value_event::Messages
{
public:
    IntegerValueEventNode(core::EngineObject* object, double time, std::int32_t value) noexcept
        : EventNode(object, time, 0.0), value_(value)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    const engine::SequencedAutomationPoint* asAutomationPoint() const override { return this; }
    double automationValue() const override { return value_; }
    double automationCurve() const override { return 0.0; }
    std::int32_t value() const noexcept { return value_; }

private:
    void onValue(std::int64_t value) override;

    std::int32_t value_;
};
class IndexedValueEventNode final : public EventNode,
                                    public engine::SequencedAutomationPoint,
                                    private core::line::indexed_value_event::Messages
{
public:
    IndexedValueEventNode(core::EngineObject* object, double time, std::int32_t itemIndex) noexcept
        : EventNode(object, time, 0.0), itemIndex_(itemIndex)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // An enumeration parameter plays the item index.
    const engine::SequencedAutomationPoint* asAutomationPoint() const override { return this; }
    double automationValue() const override { return itemIndex_; }
    double automationCurve() const override { return 0.0; }
    std::int32_t itemIndex() const noexcept { return itemIndex_; }

private:
    void onValue(std::int64_t itemIndex) override;

    std::int32_t itemIndex_;
};
// A decimal point is what the continuous sequencers read (automation, note expressions).
class DecimalValueEventNode final : public EventNode,
                                    public engine::SequencedAutomationPoint,
                                    private core::line::decimal_value_event::Messages
{
public:
    DecimalValueEventNode(core::EngineObject* object, double time, double value, double curvature) noexcept
        : EventNode(object, time, 0.0), value_(value), curvature_(curvature)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    const engine::SequencedAutomationPoint* asAutomationPoint() const override { return this; }
    double automationValue() const override { return value_; }
    double automationCurve() const override { return curvature_; }
    double value() const noexcept { return value_; }
    double curvature() const noexcept { return curvature_; }

private:
    void onValue(double value) override;
    void onCurvature(double curvature) override;

    double value_;
    double curvature_;
};

// A note: its content timeline (owned, with this node as its parent, so that its expression changes
// reach this note's sequencers) and its muting. What the note sequencers read of it is
// engine::SequencedNote.
class NoteEventNode : public EventNode, public engine::SequencedNote, private core::line::note_event::Messages
{
public:
    NoteEventNode(core::EngineObject* object, double time, double duration, EngineObjectNode* contentTimeline,
                  bool muted) noexcept;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // Tells the content timeline too (its sequencers let go of it).
    void removed() override;
    // An audio note: the sequencer then ignores pitch and velocities.
    virtual bool isAudioEvent() const = 0;

    EngineObjectNode* contentTimeline() const noexcept { return content_.get(); }
    bool muted() const noexcept { return muted_; }

    // What the note sequencers read.
    engine::SequencedNote* asNote() override { return this; }
    bool isAudioNote() const override { return isAudioEvent(); }
    bool isEffectivelyMuted() const override { return muted_; }
    engine::SequencedTimeline* expressionTimeline(std::int32_t index) const override;
    engine::EngineNode* noteNode() override { return this; }

private:
    void onIsEffectivelyMuted(bool muted) final;

    OwnedNode content_;
    NoteContentTimelineNode* noteContent_; // the content as a note content timeline, or null
    bool muted_;
};

// Messages 4, 5, 6: pitch, note-on and note-off velocity, read when the note starts.
class InstrumentNoteEventNode final : public NoteEventNode,
                                      private core::line::instrument_note_event::Messages
{
public:
    InstrumentNoteEventNode(core::EngineObject* object, double time, double duration,
                            EngineObjectNode* contentTimeline, bool muted, std::int32_t pitch,
                            double noteOnVelocity, double noteOffVelocity) noexcept
        : NoteEventNode(object, time, duration, contentTimeline, muted), pitch_(pitch),
          noteOnVelocity_(static_cast<float>(noteOnVelocity)), noteOffVelocity_(noteOffVelocity)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    bool isAudioEvent() const override { return false; }

    std::int32_t pitch() const override { return pitch_; }
    float noteOnVelocity() const override { return noteOnVelocity_; }
    float noteOffVelocity() const override { return static_cast<float>(noteOffVelocity_); }
    bool fadeIn() const override { return false; }
    bool fadeOut() const override { return false; }
    const engine::AudioNoteSource* audioSource() const override { return nullptr; }

private:
    void onPitch(std::int64_t pitch) override { pitch_ = static_cast<std::int32_t>(pitch); }
    void onNoteOnVelocity(double velocity) override { noteOnVelocity_ = static_cast<float>(velocity); }
    void onNoteOffVelocity(double velocity) override { noteOffVelocity_ = velocity; }

    std::int32_t pitch_;
    float noteOnVelocity_;
    double noteOffVelocity_;
};

// The settings of an audio note that its player reads (enumerations as their ordinals).
struct AudioNoteSettings
{
    std::int32_t warpMode = 0;
    bool fadeIn = false;
    bool fadeOut = false;
    std::int32_t preserveOnsetsMode = 0;
    std::int32_t warpGrainSize = 0;
    bool previewOnsets = false;
    bool reverse = false;
    double sampleStartTime = 0; // seconds
    double sampleStopTime = 0;  // seconds
};

// An audio note: its warp events (a warp event timeline node, owned), the reference to its shared
// onset timeline (owned), the sample it plays (a media item reference, owned) and its settings.
// The local playback path's message swaps in the sample of a new path, whose arguments then carry
// the old one back to the model thread; the others store the settings. Only the sample start time tells no
// sequencer: a playing entry keeps its start. Its player reads it as an engine::AudioNoteSource: the warp
// markers are the warp events of its own warp timeline, the onsets those of the shared onset timeline its
// reference names, both read in place from the rows that the model's edits keep up to date (an
// onset event's time is seconds into the sample).
class AudioNoteEventNode final : public NoteEventNode,
                                 public engine::AudioNoteSource,
                                 private core::line::audio_note_event::Messages
{
public:
    AudioNoteEventNode(core::EngineObject* object, double time, double duration,
                       EngineObjectNode* contentTimeline, bool muted, EventTimelineNode* warpTimeline,
                       EngineObjectNode* onsetTimelineReference,
                       std::unique_ptr<engine::MediaItemHandle> sample, const AudioNoteSettings& settings);
    ~AudioNoteEventNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // Its players let go of it at once, so that none reads it after the slice that removed it.
    void removed() override;
    bool isAudioEvent() const override { return true; }
    // |stop − start| of the sample, in seconds.
    double durationInSeconds() const override;
    // An unwarped note (warp mode 0) lasts its sample's length whatever the tempo.
    bool hasDurationInSeconds() const override { return settings_.warpMode == 0; }

    // What the note sequencers and the player read.
    std::int32_t pitch() const override { return 0; }
    float noteOnVelocity() const override { return 0.0f; }
    float noteOffVelocity() const override { return 0.0f; }
    bool fadeIn() const override { return settings_.fadeIn; }
    bool fadeOut() const override { return settings_.fadeOut; }
    const engine::AudioNoteSource* audioSource() const override { return this; }
    engine::SampleStream* stream() const override;
    std::int32_t warpMode() const override { return settings_.warpMode; }
    std::int32_t warpGrainSize() const override { return settings_.warpGrainSize; }
    std::int32_t preserveOnsetsMode() const override { return settings_.preserveOnsetsMode; }
    bool previewOnsets() const override { return settings_.previewOnsets; }
    bool reverse() const override { return settings_.reverse; }
    double sampleStartTime() const override { return settings_.sampleStartTime; }
    std::int32_t warpMarkerCount() const override;
    engine::WarpMarker warpMarker(std::int32_t index) const override;
    std::int32_t onsetCount() const override;
    double onsetTime(std::int32_t index) const override;

    const AudioNoteSettings& settings() const noexcept { return settings_; }
    engine::MediaItemHandle* sample() const noexcept { return sample_.get(); }
    EventTimelineNode* warpTimeline() const noexcept;
    EngineObjectNode* onsetTimelineReference() const noexcept { return onsetReference_.get(); }

private:
    // The playback path's media item (a PlaybackPathArgument) replaces the held one.
    void onLocalPlaybackPath(engine::OwnedObject* path) override;
    void onWarpMode(std::int64_t mode) override;
    void onFadeIn(bool fadeIn) override;
    void onFadeOut(bool fadeOut) override;
    void onPreserveOnsetsMode(std::int64_t mode) override;
    void onPreviewOnsets(bool preview) override;
    void onSampleStartTime(double seconds) override;
    void onSampleStopTime(double seconds) override;
    void onWarpGrainSize(std::int64_t size) override;
    void onReverse(bool reverse) override;

    OwnedNode warpTimeline_;
    OwnedNode onsetReference_;
    WarpEventTimelineNode* warpEvents_;          // the warp timeline as one, or null
    SharedTimelineReferenceNode* onsetTimeline_; // the onset reference as one, or null
    std::unique_ptr<engine::MediaItemHandle> sample_;
    AudioNoteSettings settings_;
};

// The launch settings of a clip (enumerations as their ordinals).
struct ClipSettings
{
    std::int32_t followAction = 0;
    std::int32_t launchQuantization = 0;
    double followActionDelay = 0; // beats
    bool useLoopStartAsQuantizationReference = false;
};

// A clip of a clip timeline or a launcher slot: its content timeline (owned, not its parent) and its
// launch settings (messages 4 to 7, read at the next launch, telling no sequencer). Its loop comes
// from the content's cue markers.
class ClipEventNode : public EventNode,
                      public engine::SequencedClip,
                      public AutomatedClip,
                      private core::line::clip_event::Messages
{
public:
    ClipEventNode(core::EngineObject* object, double time, double duration, EngineObjectNode* contentTimeline,
                  const ClipSettings& settings) noexcept;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // Tells the content timeline too (its sequencers let go of it), and the clip's holders (the
    // automation lanes playing it, the track sequencers naming it).
    void removed() override;
    virtual bool isInstrumentClip() const = 0;

    // What the sequencers read (SequencedEvent's through EventNode).
    double start() const override { return EventNode::start(); }
    double duration() const override { return EventNode::duration(); }
    bool isTimeBased() const override { return EventNode::isTimeBased(); }
    double durationSeconds() const override { return EventNode::durationSeconds(); }
    engine::EngineNode* node() override { return this; }
    engine::SequencedClip* asClip() override { return this; }
    engine::ClipLoopSettings loopSettings() const override;
    std::int32_t launchQuantization() const override { return settings_.launchQuantization; }
    bool useLoopStartAsQuantizationReference() const override
    {
        return settings_.useLoopStartAsQuantizationReference;
    }
    std::int32_t followAction() const override { return settings_.followAction; }
    double followActionDelay() const override { return settings_.followActionDelay; }
    bool isAudioClip() const override { return !isInstrumentClip(); }
    // What a track's automation lanes ask of the clip it plays.
    engine::EngineNode* findAutomationTimeline(const EngineObjectNode* atom, std::int32_t kind) override;

    EngineObjectNode* contentTimeline() const noexcept { return content_.get(); }
    // The content as a clip content timeline; null when it is none.
    ClipContentTimelineNode* clipContent() const noexcept { return clipContent_; }
    const ClipSettings& settings() const noexcept { return settings_; }

private:
    void onFollowAction(std::int64_t action) override
    {
        settings_.followAction = static_cast<std::int32_t>(action);
    }
    void onFollowActionDelay(double beats) override { settings_.followActionDelay = beats; }
    void onLaunchQuantization(std::int64_t quantization) override
    {
        settings_.launchQuantization = static_cast<std::int32_t>(quantization);
    }
    void onUseLoopStartAsQuantizationReference(bool use) override
    {
        settings_.useLoopStartAsQuantizationReference = use;
    }

    OwnedNode content_;
    ClipContentTimelineNode* clipContent_; // the content as a clip content timeline, or null
    ClipSettings settings_;
};
// A note clip, launched by the note sequencer (engine::SequencedNoteClip).
class NoteClipEventNode : public ClipEventNode, public engine::SequencedNoteClip
{
public:
    using ClipEventNode::ClipEventNode;

    engine::SequencedTimeline* noteTimeline() override;
    bool holdsAudioNotes() const override { return !isInstrumentClip(); }
    const engine::LoopSource* cueMarkers() override;
    double clipPlayStart() const override { return loopSettings().playStart; }
    double clipDuration() const override { return EventNode::duration(); }
    bool shuffle() const override;
    double accent() const override;
};
class InstrumentNoteClipEventNode final : public NoteClipEventNode
{
public:
    using NoteClipEventNode::NoteClipEventNode;
    bool isInstrumentClip() const override { return true; }
};
class AudioNoteClipEventNode final : public NoteClipEventNode
{
public:
    using NoteClipEventNode::NoteClipEventNode;
    bool isInstrumentClip() const override { return false; }
};

} // namespace kvl::mirror
