#pragma once
// The timelines that hold other timelines rather than events: automation timelines, the content of
// a clip and of a note, and a track's timeline.

#include "engine/core/sequencing/SequencedAutomation.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/ClipAutomationTimelineLine.h"
#include "engine/mirror/messages/kavel_core/ClipContentTimelineLine.h"
#include "engine/mirror/messages/kavel_core/InstrumentNoteContentTimelineLine.h"
#include "engine/mirror/messages/kavel_core/NoteContentTimelineLine.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/TimelineNode.h"

#include <array>
#include <cstdint>

namespace kvl::mirror {

// An automation timeline: the event timeline that an automation lane hands to its chain (owned).
class AutomationTimelineNode : public TimelineNode
{
public:
    AutomationTimelineNode(core::EngineObject* object, EventTimelineNode* automationEventTimeline) noexcept
        : TimelineNode(object, 0), automationEventTimeline_(automationEventTimeline)
    {
    }
    EventTimelineNode* automationEventTimeline() const noexcept
    {
        return static_cast<EventTimelineNode*>(automationEventTimeline_.get());
    }
    void removed() override
    {
        TimelineNode::removed();
        automationEventTimeline_.tellRemoved();
    }

private:
    OwnedNode automationEventTimeline_;
};

class ArrangementAutomationTimelineNode final : public AutomationTimelineNode
{
public:
    using AutomationTimelineNode::AutomationTimelineNode;
};

// A clip's absolute, additive or multiplicative automation of one parameter: the value atom it
// drives and the cue marker timeline in effect (each set by its message), both nodes that others own,
// and its own cue marker timeline (owned). An automation sequencer plays its event timeline,
// looped by the cue markers in effect, from their start marker on (engine::ClipAutomationSource).
class ClipAutomationTimelineNode final : public AutomationTimelineNode,
                                         public engine::ClipAutomationSource,
                                         private core::line::clip_automation_timeline::Messages
{
public:
    ClipAutomationTimelineNode(core::EngineObject* object, EventTimelineNode* automationEventTimeline,
                               EngineObjectNode* valueAtom, EngineObjectNode* effectiveCueMarkerTimeline,
                               EngineObjectNode* cueMarkerTimeline) noexcept
        : AutomationTimelineNode(object, automationEventTimeline), valueAtom_(valueAtom),
          effectiveCueMarkerTimeline_(effectiveCueMarkerTimeline), cueMarkerTimeline_(cueMarkerTimeline)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    engine::SequencedTimeline* automationTimeline() override { return automationEventTimeline(); }
    // The cue markers in effect as the loop; none when they are not a cue marker timeline.
    const engine::LoopSource* cueMarkers() override;
    // The start marker's beat of the cue markers in effect (0 without one).
    double playStart() const override;

    EngineObjectNode* valueAtom() const noexcept { return valueAtom_; }
    EngineObjectNode* effectiveCueMarkerTimeline() const noexcept { return effectiveCueMarkerTimeline_; }
    EngineObjectNode* cueMarkerTimeline() const noexcept { return cueMarkerTimeline_.get(); }

private:
    void onEffectiveCueMarkerTimeline(EngineObjectNode* markers) override
    {
        effectiveCueMarkerTimeline_ = markers;
    }
    void onAutomatedValueAtom(EngineObjectNode* atom) override { valueAtom_ = atom; }

    EngineObjectNode* valueAtom_;
    EngineObjectNode* effectiveCueMarkerTimeline_;
    OwnedNode cueMarkerTimeline_;
};

// The content of a clip: rows 1, 2 and 3 hold its absolute, additive and multiplicative automation
// timelines (row 0 stays empty), and it owns its cue marker timeline. Its shuffle and accent are
// its members' messages.
class ClipContentTimelineNode : public TimelineNode, private core::line::clip_content_timeline::Messages
{
public:
    static constexpr std::int32_t rows = 4;

    ClipContentTimelineNode(core::EngineObject* object, EngineObjectNode* cueMarkerTimeline, bool shuffle,
                            double accent) noexcept
        : TimelineNode(object, rows), cueMarkerTimeline_(cueMarkerTimeline), shuffle_(shuffle),
          accent_(accent)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    void removed() override
    {
        TimelineNode::removed();
        cueMarkerTimeline_.tellRemoved();
    }

    // The first automation timeline of kind 1 (absolute), 2 (additive) or 3 (multiplicative) that
    // drives `valueAtom`; null for none and for any other kind.
    ClipAutomationTimelineNode* findClipAutomationTimeline(const EngineObjectNode* valueAtom,
                                                           std::int32_t kind) const noexcept;

    EngineObjectNode* cueMarkerTimeline() const noexcept { return cueMarkerTimeline_.get(); }
    bool shuffle() const noexcept { return shuffle_; }
    double accent() const noexcept { return accent_; }

protected:
    bool accepts(std::int32_t row, const EngineObjectNode* child) const override;

private:
    void onShuffle(bool shuffle) override { shuffle_ = shuffle; }
    void onAccent(double accent) override { accent_ = accent; }

    OwnedNode cueMarkerTimeline_;
    bool shuffle_;
    double accent_;
};

// A note clip's content: its note timeline (owned) as well.
class NoteClipContentTimelineNode : public ClipContentTimelineNode
{
public:
    NoteClipContentTimelineNode(core::EngineObject* object, EngineObjectNode* cueMarkerTimeline, bool shuffle,
                                double accent, NoteEventTimelineNode* noteTimeline) noexcept
        : ClipContentTimelineNode(object, cueMarkerTimeline, shuffle, accent), noteTimeline_(noteTimeline)
    {
    }
    NoteEventTimelineNode* noteTimeline() const noexcept
    {
        return static_cast<NoteEventTimelineNode*>(noteTimeline_.get());
    }
    void removed() override
    {
        ClipContentTimelineNode::removed();
        noteTimeline_.tellRemoved();
    }

private:
    OwnedNode noteTimeline_;
};
class AudioNoteClipContentTimelineNode final : public NoteClipContentTimelineNode
{
public:
    using NoteClipContentTimelineNode::NoteClipContentTimelineNode;
};
class InstrumentNoteClipContentTimelineNode final : public NoteClipContentTimelineNode
{
public:
    using NoteClipContentTimelineNode::NoteClipContentTimelineNode;
};

// The content of a note: its expression timelines (owned; null where the note has none), 0
// transpose, 1 volume, 2 pan and, for instrument notes, 3 timbre and 4 pressure. The message of
// each sets it (a node reference) and then tells the sequencers of the note that owns this content,
// forced.
class NoteContentTimelineNode : public TimelineNode, private core::line::note_content_timeline::Messages
{
public:
    static constexpr std::int32_t transpose = 0;
    static constexpr std::int32_t volume = 1;
    static constexpr std::int32_t pan = 2;
    static constexpr std::int32_t timbre = 3;
    static constexpr std::int32_t pressure = 4;
    using Expressions = std::array<EngineObjectNode*, 5>;

    NoteContentTimelineNode(core::EngineObject* object, const Expressions& expressions) noexcept
        : NoteContentTimelineNode(object, expressions, 3)
    {
    }
    ~NoteContentTimelineNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // The expression timeline of `index`; null for none and for an index this kind has not.
    EngineObjectNode* expressionTimeline(std::int32_t index) const noexcept;
    void removed() override
    {
        TimelineNode::removed();
        for (EngineObjectNode* expression : expressions_)
            if (expression)
                expression->removed();
    }

protected:
    NoteContentTimelineNode(core::EngineObject* object, const Expressions& expressions,
                            std::int32_t count) noexcept;
    // Replaces expression `index` (the replaced timeline's node comes back with its model object).
    void setExpression(std::int32_t index, EngineObjectNode* timeline);

private:
    void onTransposeExpression(EngineObjectNode* timeline) override { setExpression(transpose, timeline); }
    void onVolumeExpression(EngineObjectNode* timeline) override { setExpression(volume, timeline); }
    void onPanExpression(EngineObjectNode* timeline) override { setExpression(pan, timeline); }

    Expressions expressions_{};
    std::int32_t count_;
};

class InstrumentNoteContentTimelineNode final : public NoteContentTimelineNode,
                                                private core::line::instrument_note_content_timeline::Messages
{
public:
    InstrumentNoteContentTimelineNode(core::EngineObject* object, const Expressions& expressions) noexcept
        : NoteContentTimelineNode(object, expressions, 5)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

private:
    void onTimbreExpression(EngineObjectNode* timeline) override { setExpression(timbre, timeline); }
    void onPressureExpression(EngineObjectNode* timeline) override { setExpression(pressure, timeline); }
};

// A track's timeline: row 0 holds its clip timeline's node; its automation timelines stay out.
class TrackTimelineNode final : public TimelineNode
{
public:
    // Rows: 0 the clip timeline, 1 the arrangement automation timelines (their lanes play them).
    explicit TrackTimelineNode(core::EngineObject* object) noexcept : TimelineNode(object, 2) {}

    ClipEventTimelineNode* clipTimeline() const noexcept;

    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Whether the clip timeline held a clip or was planned one since this node was first asked
    // (model thread). The first call reads the live rows, so it comes while the node is not
    // reachable; afterwards only the planned inserts count.
    bool plansClips() noexcept;

private:
    static bool holdsEvents(const TimelineNode& timeline) noexcept;

    bool asked_ = false;
    bool clipsPlanned_ = false;
    TimelineNode* plannedClipTimeline_ =
        nullptr; // the one last planned into row 0 (or held when first asked)
};

} // namespace kvl::mirror
