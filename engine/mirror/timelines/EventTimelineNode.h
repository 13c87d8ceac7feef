#pragma once

#include "engine/core/sequencing/SequencedTimeline.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/CueMarkerTimelineLine.h"
#include "engine/mirror/messages/kavel_core/EventTimelineLine.h"
#include "engine/mirror/timelines/TimelineNode.h"

#include <cstdint>

namespace kvl::mirror {

class EngineSharedMemoryHelperNode;
class EventNode;
class WarpEventNode;

// The node of an event timeline (notes, audio notes, clips, automation points, note expressions,
// cue markers, onsets, warp events): row 0 holds the event nodes in the model's order, and up to
// four sequencers that play the timeline sit in its slots. Every event inserted is unmuted in each
// sequencer, every event taken out (a clear takes them last to first) muted; an event's own
// changes reach them through EventNode::notifySequencers. Its message names the shared-memory
// helper whose offset is where the sequencers write the play position.
//
// When the node leaves the graph, or is destroyed, each sequencer is told that the timeline is gone
// and its slot is cleared.
class EventTimelineNode : public TimelineNode,
                          public engine::SequencedTimeline,
                          private core::line::event_timeline::Messages
{
public:
    static constexpr std::int32_t eventsRow = core::line::event_timeline::relation::events;

    // `sharedMemoryHelper` (may be null) is owned.
    EventTimelineNode(core::EngineObject* object, EngineObjectNode* sharedMemoryHelper);
    ~EventTimelineNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    void removed() override;

    // What the sequencers read.
    std::int32_t eventCount() const override { return static_cast<std::int32_t>(row(eventsRow).size()); }
    engine::SequencedEvent* eventAt(std::int32_t index) const override;
    SequencerSlots& sequencerSlots() override { return sequencers_; }
    std::int32_t playPositionMeterOffset() const override;
    engine::EngineNode* node() override { return this; }

    EventNode* event(std::int32_t index) const;
    EngineObjectNode* sharedMemoryHelper() const noexcept { return sharedMemoryHelper_.get(); }
    // Mutes every entry in each attached sequencer.
    void muteAllEntries();

protected:
    bool accepts(std::int32_t row, const EngineObjectNode* child) const override;
    void insertionHook(std::int32_t row, EngineObjectNode* child, std::int64_t index) override;
    void removalHook(std::int32_t row, EngineObjectNode* child, std::int64_t index) override;

private:
    void onSharedMemoryHelper(EngineObjectNode* helper) override;
    void releaseSequencers() noexcept;

    SequencerSlots sequencers_{};
    OwnedNode sharedMemoryHelper_;
    EngineSharedMemoryHelperNode* meterHelper_ = nullptr;
};

// The concrete event timelines, one class per kind of content.
class ClipEventTimelineNode final : public EventTimelineNode
{
public:
    using EventTimelineNode::EventTimelineNode;
};
class OnsetEventTimelineNode final : public EventTimelineNode
{
public:
    using EventTimelineNode::EventTimelineNode;
};
// Warp points only, so that the audio note that plays them reads their sample times directly.
class WarpEventTimelineNode final : public EventTimelineNode
{
public:
    using EventTimelineNode::EventTimelineNode;
    const WarpEventNode* warpEvent(std::int32_t index) const;

protected:
    bool accepts(std::int32_t row, const EngineObjectNode* child) const override;
};
// Notes: the note sequencer asks which kind of notes a clip's note timeline holds.
class NoteEventTimelineNode : public EventTimelineNode
{
public:
    using EventTimelineNode::EventTimelineNode;
    virtual bool isAudioNoteTimeline() const = 0;
};
class AudioNoteEventTimelineNode final : public NoteEventTimelineNode
{
public:
    using NoteEventTimelineNode::NoteEventTimelineNode;
    bool isAudioNoteTimeline() const override { return true; }
};
class InstrumentNoteEventTimelineNode final : public NoteEventTimelineNode
{
public:
    using NoteEventTimelineNode::NoteEventTimelineNode;
    bool isAudioNoteTimeline() const override { return false; }
};
class ValueEventTimelineNode : public EventTimelineNode
{
public:
    using EventTimelineNode::EventTimelineNode;
};
class DecimalNoteExpressionTimelineNode final : public ValueEventTimelineNode
{
public:
    using ValueEventTimelineNode::ValueEventTimelineNode;
};
class AutomationEventTimelineNode : public ValueEventTimelineNode
{
public:
    using ValueEventTimelineNode::ValueEventTimelineNode;
};
class BoolAutomationEventTimelineNode final : public AutomationEventTimelineNode
{
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};
class EnumAutomationEventTimelineNode final : public AutomationEventTimelineNode
{
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};
class FloatAutomationEventTimelineNode final : public AutomationEventTimelineNode
{
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};
class IntegerAutomationEventTimelineNode final : public AutomationEventTimelineNode
{
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};

// Cue markers with the loop region (owned) and its switch (its member's message), the loop the
// sequencers read.
class CueMarkerTimelineNode : public EventTimelineNode,
                              public engine::LoopSource,
                              private core::line::cue_marker_timeline::Messages
{
public:
    CueMarkerTimelineNode(core::EngineObject* object, EngineObjectNode* sharedMemoryHelper,
                          EventNode* loopRegion, bool loopEnabled);

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    bool loopEnabled() const override { return loopEnabled_; }
    double loopStart() const override;
    double loopLength() const override;
    EventNode* loopRegion() const noexcept;

private:
    void onIsLoopEnabled(bool enabled) override { loopEnabled_ = enabled; }

    OwnedNode loopRegion_;
    bool loopEnabled_;
};

// A clip's cue markers, with its start and stop markers (owned).
class ClipCueMarkerTimelineNode final : public CueMarkerTimelineNode
{
public:
    ClipCueMarkerTimelineNode(core::EngineObject* object, EngineObjectNode* sharedMemoryHelper,
                              EventNode* loopRegion, bool loopEnabled, EventNode* startMarker,
                              EventNode* stopMarker);

    EventNode* startMarker() const noexcept;
    EventNode* stopMarker() const noexcept;

private:
    OwnedNode startMarker_;
    OwnedNode stopMarker_;
};

} // namespace kvl::mirror
